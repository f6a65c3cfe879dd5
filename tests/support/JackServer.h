#pragma once

#include "support/ChildProcess.h"

#include <string>

// A JACK server of a test's or bench's own, on the dummy driver, started as
// tests/support/servers.sh starts one for the scripts; stopped again when the object goes, also
// when a check has failed.
//
// Its name is "<prefix>-<role>", the prefix "halumo" or HALUMO_JACK_PREFIX. JACK keeps a
// machine-wide table of eight server names and reuses an entry only for the same name once its
// server is gone: fixed names keep crashed runs from using the table up. Two runs at once need
// prefixes of their own.
class TJackServer {
public:
    // period: frames per cycle of the dummy driver at 48 kHz (256 is 5.3 ms).
    explicit TJackServer(const std::string& role, int period = 256);

    // "<prefix>-<role>": the name a server of that role has, started or not.
    static std::string NameFor(const std::string& role);
    const std::string& Name() const { return FName; }

    // Starts jackd and waits until a client (jack_wait) finds it; the failure's text, or "" on
    // success.
    std::string Start();
    // SIGINT first; jackd takes about two seconds to shut down.
    void Stop() { FServer.Stop(); }
    bool Running() { return FServer.Running(); }
    // What the server wrote so far.
    std::string Output() const { return FServer.Output(); }
    // The server's process id while it runs, else -1.
    pid_t Pid() const { return FServer.Pid(); }
    // SIGSTOP stalls the server as a hung one would; SIGCONT lets it go on.
    void Signal(int signal) { FServer.Signal(signal); }
    // Points this process's JACK clients at the server and keeps them from starting one.
    void Use() const;

private:
    std::string FName;
    int FPeriod;
    TChildProcess FServer;
};
