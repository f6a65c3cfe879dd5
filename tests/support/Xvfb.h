#pragma once

#include "support/ChildProcess.h"

#include <string>

// An X server of a test's, bench's or script's own (Xvfb; scripts start it through the
// halumo_servers command). -displayfd has the server report its display number once it accepts
// clients, so there is neither a race for the number nor a guess when it is ready; a real client
// then checks that it does. HALUMO_XVFB_DISPLAY (a number or ":number") puts it on that display;
// by default it takes the first free one. -noreset: a client connecting just as the last other
// one leaves is not dropped by a server reset.
class TXvfb {
public:
    // With screenFile the server keeps its screen, the software cursor drawn in, as an XWD file
    // in FrameBufferDir() (-fbdir), a folder of its own that goes with the object.
    explicit TXvfb(std::string screen = "1024x768x24", bool screenFile = false);
    ~TXvfb();
    TXvfb(const TXvfb&) = delete;
    TXvfb& operator=(const TXvfb&) = delete;

    // Starts the server and waits until a client can connect, starting it again (three times
    // in all) when none can; the failure's text, or "" on success.
    std::string Start();
    void Stop() { FServer.Stop(); }
    bool Running() { return FServer.Running(); }
    // What the server wrote so far.
    std::string Output() const { return FServer.Output(); }
    // The server's process id while it runs, else -1.
    pid_t Pid() const { return FServer.Pid(); }
    // ":<number>", once started.
    const std::string& Display() const { return FDisplay; }
    const std::string& FrameBufferDir() const { return FFrameBufferDir; }

private:
    std::string StartOnce();

    std::string FScreen;
    bool FScreenFile;
    std::string FFrameBufferDir;
    std::string FDisplay;
    TChildProcess FServer;
};
