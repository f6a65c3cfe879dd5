/*
 * Runs Xvfb as a child process and learns its display number through a pipe. Start calls
 * StartOnce, which launches the server and reads the number, then has TakesClients open a real
 * connection; if either fails, it tries again. FDisplay is set only after a complete number was
 * read, and cleared when that display takes no clients.
 */
#include "support/Xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr int XvfbStartMs = 15000;
constexpr int StartAttempts = 3;
constexpr int ClientTries = 30; // 100 ms apart
constexpr auto ClientPause = std::chrono::milliseconds(100);

// Whether a real client gets a connection to display, within ClientTries tries.
bool TakesClients(const std::string& display) {
    // xcb_connect returns an object even on failure, so each try disconnects it. The pauses add up
    // to 3 seconds at most.
    for (int i = 0; i < ClientTries; ++i) {
        xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
        const bool connected = xcb_connection_has_error(connection) == 0;
        xcb_disconnect(connection);
        if (connected)
            return true;
        std::this_thread::sleep_for(ClientPause);
    }
    return false;
}

} // namespace

TXvfb::TXvfb(std::string screen, bool screenFile)
    : FScreen(std::move(screen)), FScreenFile(screenFile) {}

// Stops the server first, as it keeps its screen file in the folder removed next.
TXvfb::~TXvfb() {
    Stop();
    if (!FFrameBufferDir.empty())
        std::filesystem::remove_all(FFrameBufferDir);
}

std::string TXvfb::Start() {
    // A display whose socket an earlier server took with it as it went takes no clients though
    // its number was reported: check with a real client, and start again if it does not answer.
    std::string failure;
    for (int attempt = 1; attempt <= StartAttempts; ++attempt) {
        failure = StartOnce();
        if (failure.empty()) {
            if (TakesClients(FDisplay))
                return {};
            failure = "Xvfb on " + FDisplay + " takes no clients: " + FServer.Output();
            Stop();
            FDisplay.clear();
        }
    }
    return failure + " (" + std::to_string(StartAttempts) + " attempts)";
}

std::string TXvfb::StartOnce() {
    // Made once: later attempts reuse the folder.
    if (FScreenFile && FFrameBufferDir.empty()) {
        char dir[] = "/tmp/halumo-xvfb-XXXXXX";
        if (!mkdtemp(dir))
            return "mkdtemp failed";
        FFrameBufferDir = dir;
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return "pipe failed";
    std::vector<std::string> arguments{"Xvfb"};
    // Both "7" and ":7" give the argument ":7".
    if (const char* display = std::getenv("HALUMO_XVFB_DISPLAY"); display && *display)
        arguments.push_back(display[0] == ':' ? display : std::string(":") + display);
    arguments.insert(arguments.end(), {"-displayfd", std::to_string(fds[1]), "-screen", "0",
                                       FScreen, "-nolisten", "tcp", "-noreset"});
    if (!FFrameBufferDir.empty())
        arguments.insert(arguments.end(), {"-fbdir", FFrameBufferDir});
    const std::string failure = FServer.Start(arguments, fds[1]);
    // With this copy of the write end closed, a server that dies early ends the read below at once
    // instead of leaving it to the timeout.
    close(fds[1]);
    if (!failure.empty()) {
        close(fds[0]);
        return failure;
    }
    std::string number;
    pollfd reader{fds[0], POLLIN, 0};
    char c = 0;
    // The timeout applies to each byte, not to the whole number. "99\n" leaves "99" in number and
    // the newline in c.
    while (poll(&reader, 1, XvfbStartMs) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    // Without the newline the number may be cut short by a timeout or the pipe's end, so it is not
    // used.
    if (c != '\n' || number.empty()) {
        Stop();
        return "Xvfb did not report a display within " + std::to_string(XvfbStartMs) +
               " ms: " + FServer.Output();
    }
    FDisplay = ":" + number;
    return {};
}
