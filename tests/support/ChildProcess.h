#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// A program that a test or bench runs beside itself (a server, a tool): it goes with the process
// that started it even when that one is killed, its output is kept in a file of its own, and Stop
// ends it SIGINT first, as a user's Ctrl+C would.
class TChildProcess {
public:
    TChildProcess() = default;
    ~TChildProcess();
    TChildProcess(const TChildProcess&) = delete;
    TChildProcess& operator=(const TChildProcess&) = delete;

    // Runs arguments[0], found on the PATH, with the rest as its arguments; keepFd, when not -1,
    // stays open in the program under its own number. The failure's text, or "" once it runs.
    std::string Start(const std::vector<std::string>& arguments, int keepFd = -1);
    // Whether it still runs; once it has ended, ExitCode() tells how (-1 for a signal).
    bool Running();
    int ExitCode() const { return FExitCode; }
    // The process id while it runs, else -1.
    pid_t Pid() const { return FPid; }
    // Sends signal, if it runs: SIGSTOP stalls it as a hung program would, SIGCONT lets it go on.
    void Signal(int signal);
    // SIGINT, then SIGTERM and SIGKILL after a grace time each (milliseconds); waits for the end.
    // A stopped program is let go on first.
    void Stop(int graceMs = 5000);
    // What the program wrote to its standard output and error so far.
    std::string Output() const;

private:
    pid_t FPid = -1;
    int FExitCode = -1;
    std::string FOutputPath;
};
