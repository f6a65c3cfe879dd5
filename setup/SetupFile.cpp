#include "setup/SetupFile.h"

#include "base/FileKind.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t MaxFileSize = 1 << 20; // a set-up is a few hundred bytes

// Closes a file descriptor when it goes out of scope, unless it was closed already.
class TFile {
public:
    explicit TFile(int fd) : FFd(fd) {}
    TFile(const TFile&) = delete;
    TFile& operator=(const TFile&) = delete;
    ~TFile() {
        if (FFd >= 0)
            ::close(FFd);
    }
    int Fd() const { return FFd; }
    // Closes now; false (errno set) when the system reports a failure, such as a write that it
    // could not complete.
    bool Close() {
        const int fd = FFd;
        FFd = -1;
        return ::close(fd) == 0;
    }

private:
    int FFd;
};

// The file's name in full, in double quotes.
std::string QuotedName(const std::string& path) {
    return "\"" + path + "\"";
}

std::string Reason(int error) {
    return std::strerror(error);
}

// The file a link leads to, so that saving replaces that file and keeps the link; the path itself
// when it is no link or leads nowhere yet.
std::string FileBehindLinks(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr)
        return path;
    std::string result = real;
    std::free(real);
    return result;
}

bool WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            if (written == 0)
                errno = EIO;
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// A new, empty file beside `target`, named after it with a random ending; the system's usual
// permissions apply (0666 less the umask). Returns the descriptor, or -1 with errno set.
int CreateBeside(const std::string& target, std::string& name) {
    const std::size_t slash = target.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char ending[16];
        std::snprintf(ending, sizeof ending, ".%08x~", static_cast<unsigned>(random()));
        name = folder + "." + base + ending;
        const int fd =
            ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

} // namespace

TSetup LoadSetupFile(const std::string& path) {
    const auto fail = [&path](const std::string& problem) -> ESetupFile {
        return ESetupFile("The set-up " + QuotedName(path) + " cannot be opened: " + problem);
    };
    // Non-blocking, so that a FIFO without a writer or a device cannot hold up the window; only a
    // regular file is read.
    const TFile file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.Fd() < 0)
        throw fail(Reason(errno));
    struct stat status = {};
    if (::fstat(file.Fd(), &status) != 0)
        throw fail(Reason(errno));
    if (!S_ISREG(status.st_mode))
        throw fail("it is " + NonRegularFileKind(status.st_mode, "a folder") + ", not a file");
    if (static_cast<std::uintmax_t>(status.st_size) > MaxFileSize)
        throw fail("not a set-up: it is " + std::to_string(status.st_size) + " bytes long");
    // A file that grows while it is read is read up to one byte past the bound.
    std::string bytes(MaxFileSize + 1, '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::read(file.Fd(), bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw fail(Reason(errno));
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    if (done > MaxFileSize)
        throw fail("not a set-up: it is more than " + std::to_string(MaxFileSize) + " bytes long");
    bytes.resize(done);
    try {
        return ParseSetup(bytes);
    } catch (const ESetupFile& e) {
        throw fail(e.what());
    }
}

// The new text goes to a file beside the old one, which replaces the old one only once every byte
// of it is written and on the disk; on any failure the old file stays as it was.
void SaveSetupFile(const std::string& path, const TSetup& setup) {
    const auto fail = [&path](const std::string& problem) -> ESetupFile {
        return ESetupFile("The set-up " + QuotedName(path) + " cannot be saved: " + problem);
    };
    const std::string text = FormatSetup(setup);
    const std::string target = FileBehindLinks(path);
    struct stat old = {};
    const bool replacing = ::stat(target.c_str(), &old) == 0;
    if (replacing && !S_ISREG(old.st_mode))
        throw fail("it is " + NonRegularFileKind(old.st_mode, "a folder") + ", not a file");

    std::string temporary;
    TFile file(CreateBeside(target, temporary));
    if (file.Fd() < 0)
        throw fail(Reason(errno));
    const auto failAndRemove = [&](int error) -> ESetupFile {
        if (file.Fd() >= 0)
            file.Close();
        ::unlink(temporary.c_str());
        return fail(Reason(error));
    };
    // A replaced set-up keeps who may read it.
    if (replacing && ::fchmod(file.Fd(), old.st_mode & 07777) != 0)
        throw failAndRemove(errno);
    if (!WriteAll(file.Fd(), text))
        throw failAndRemove(errno);
    if (::fsync(file.Fd()) != 0)
        throw failAndRemove(errno);
    if (!file.Close())
        throw failAndRemove(errno);
    if (::rename(temporary.c_str(), target.c_str()) != 0)
        throw failAndRemove(errno);
    // The new name on the disk too; the set-up is saved already, so a failure here is not one.
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    const TFile directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.Fd() >= 0)
        ::fsync(directory.Fd());
}
