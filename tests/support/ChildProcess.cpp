/*
 * Runs one program at a time as a child process and gathers its standard output and error in a
 * temporary file, which Output reads back whole. Start first ends an earlier child. Running also
 * reaps a finished child and stores its exit code, so signals are sent only after it has found the
 * child still there.
 */
#include "support/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

TChildProcess::~TChildProcess() {
    Stop();
    if (!FOutputPath.empty())
        unlink(FOutputPath.c_str());
}

// An empty text means the fork succeeded. A program that cannot be executed shows up later, as
// exit code 127.
std::string TChildProcess::Start(const std::vector<std::string>& arguments, int keepFd) {
    Stop();
    if (arguments.empty())
        return "no program to run";
    if (FOutputPath.empty()) {
        char path[] = "/tmp/halumo-child-XXXXXX";
        const int fd = mkstemp(path);
        if (fd < 0)
            return std::string("no file for the output of ") + arguments[0] + ": " +
                   std::strerror(errno);
        close(fd);
        FOutputPath = path;
    }
    const int output = open(FOutputPath.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (output < 0)
        return std::string("cannot open ") + FOutputPath + ": " + std::strerror(errno);
    // Everything the child needs is made before the fork: a threaded parent's child may only
    // call what is safe in a signal handler until it runs the program.
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    FPid = fork();
    if (FPid == 0) {
        // A test killed by its timeout must not leave the program behind.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl took effect, no death signal would come; a changed
        // parent pid reveals that.
        if (getppid() != parent)
            _exit(127);
        dup2(output, STDOUT_FILENO);
        dup2(output, STDERR_FILENO);
        // Clears close-on-exec, so the descriptor stays open in the new program.
        if (keepFd >= 0)
            fcntl(keepFd, F_SETFD, 0);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    // Saved at once, because close may overwrite errno.
    const int forkError = errno;
    close(output);
    if (FPid < 0) {
        FPid = -1;
        return std::string("cannot start ") + arguments[0] + ": " + std::strerror(forkError);
    }
    FExitCode = -1;
    return {};
}

bool TChildProcess::Running() {
    if (FPid <= 0)
        return false;
    int status = 0;
    if (waitpid(FPid, &status, WNOHANG) != FPid)
        return true;
    // A child ended by a signal has no exit code and gets -1.
    FExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    FPid = -1;
    return false;
}

void TChildProcess::Signal(int signal) {
    if (Running())
        kill(FPid, signal);
}

void TChildProcess::Stop(int graceMs) {
    // A suspended child would not act on SIGINT or SIGTERM until continued.
    Signal(SIGCONT);
    for (const int signal : {SIGINT, SIGTERM, SIGKILL}) {
        if (!Running())
            return;
        kill(FPid, signal);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
        // With a grace of 500 ms, a child that ignores the first two signals gets SIGKILL after
        // about a second.
        while (Running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string TChildProcess::Output() const {
    std::ifstream file(FOutputPath);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}
