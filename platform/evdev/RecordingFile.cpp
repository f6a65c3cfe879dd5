#include "platform/evdev/RecordingFile.h"

#include "platform/TouchpadDevice.h"
#include "platform/evdev/EvemuRecording.h"
#include "platform/evdev/LibinputRecording.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

// A recording of hours of touchpad use stays far below this; anything bigger is not a recording.
constexpr std::uintmax_t MaxFileBytes = 256u << 20;

// Closes a file descriptor when it goes out of scope.
struct TFileCloser {
    int Fd;
    ~TFileCloser() { ::close(Fd); }
};

// What a path that is no regular file is, for the error text.
std::string FileKind(mode_t mode) {
    if (S_ISDIR(mode))
        return "a directory";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "a special file";
}

} // namespace

TInputRecording ReadRecording(std::string_view text, std::string_view sourceName) {
    if (IsLibinputRecording(text))
        return ReadLibinputRecording(text, sourceName);
    return ReadEvemuRecording(text, sourceName);
}

TInputRecording ReadRecordingFile(const std::string& path) {
    const std::string what = "The touchpad recording " + path;
    // Non-blocking, so that opening a FIFO cannot wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        throw ETouchpad("Cannot open the touchpad recording " + path + ": " + std::strerror(errno));
    const TFileCloser closer{fd};
    struct stat status = {};
    if (::fstat(fd, &status) != 0)
        throw ETouchpad("Cannot read the touchpad recording " + path + ": " + std::strerror(errno));
    if (!S_ISREG(status.st_mode))
        throw ETouchpad(what + " is not a regular file but " + FileKind(status.st_mode));
    if (static_cast<std::uintmax_t>(status.st_size) > MaxFileBytes)
        throw ETouchpad(what + " is too large to be a recording (" +
                        std::to_string(status.st_size >> 20) + " MiB)");
    std::string text(static_cast<std::size_t>(status.st_size), '\0');
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t got = ::read(fd, text.data() + done, text.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw ETouchpad("Cannot read the touchpad recording " + path + ": " +
                            std::strerror(errno));
        if (got == 0)
            break; // shrank while being read: take what is there
        done += static_cast<std::size_t>(got);
    }
    text.resize(done);
    return ReadRecording(text, path);
}
