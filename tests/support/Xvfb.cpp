#include "support/Xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <utility>
#include <vector>

namespace {

constexpr int XvfbStartMs = 15000;

} // namespace

TXvfb::TXvfb(std::string screen, bool screenFile)
    : FScreen(std::move(screen)), FScreenFile(screenFile) {}

TXvfb::~TXvfb() {
    Stop();
    if (!FFrameBufferDir.empty())
        std::filesystem::remove_all(FFrameBufferDir);
}

std::string TXvfb::Start() {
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
    if (const char* display = std::getenv("HALUMO_XVFB_DISPLAY"); display && *display)
        arguments.push_back(display[0] == ':' ? display : std::string(":") + display);
    arguments.insert(arguments.end(), {"-displayfd", std::to_string(fds[1]), "-screen", "0",
                                       FScreen, "-nolisten", "tcp", "-noreset"});
    if (!FFrameBufferDir.empty())
        arguments.insert(arguments.end(), {"-fbdir", FFrameBufferDir});
    const std::string failure = FServer.Start(arguments, fds[1]);
    close(fds[1]);
    if (!failure.empty()) {
        close(fds[0]);
        return failure;
    }
    std::string number;
    pollfd reader{fds[0], POLLIN, 0};
    char c = 0;
    while (poll(&reader, 1, XvfbStartMs) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (c != '\n' || number.empty()) {
        Stop();
        return "Xvfb did not report a display within " + std::to_string(XvfbStartMs) +
               " ms: " + FServer.Output();
    }
    FDisplay = ":" + number;
    return {};
}
