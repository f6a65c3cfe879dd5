#pragma once

#include "support/ChildProcess.h"

#include <string>

// An X server of a test's own (Xvfb), started as tests/support/servers.sh starts one for the
// scripts. -displayfd has the server report its display number once it accepts clients, so there
// is neither a race for the number nor a guess when it is ready. HALUMO_XVFB_DISPLAY (a number or
// ":number") puts it on that display; by default it takes the first free one. -noreset, as there:
// a client connecting just as the last other one leaves is not dropped by a server reset.
class TXvfb {
public:
    // With screenFile the server keeps its screen, the software cursor drawn in, as an XWD file
    // in FrameBufferDir() (-fbdir), a folder of its own that goes with the object.
    explicit TXvfb(std::string screen = "1024x768x24", bool screenFile = false);
    ~TXvfb();
    TXvfb(const TXvfb&) = delete;
    TXvfb& operator=(const TXvfb&) = delete;

    // Starts the server and waits for its display; the failure's text, or "" on success.
    std::string Start();
    void Stop() { FServer.Stop(); }
    // ":<number>", once started.
    const std::string& Display() const { return FDisplay; }
    const std::string& FrameBufferDir() const { return FFrameBufferDir; }

private:
    std::string FScreen;
    bool FScreenFile;
    std::string FFrameBufferDir;
    std::string FDisplay;
    TChildProcess FServer;
};
