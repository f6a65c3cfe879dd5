/*
 * Mounts a small tmpfs on a fresh folder, inside a mount namespace that the process enters once
 * and keeps. The constructor goes namespace, folder, mount, and stops at the first failure,
 * leaving its reason in FFailure; the destructor undoes just the steps that were reached, going by
 * FMounted and FPath. Fill and MakeReadOnly then bring about the disk errors and need a mounted
 * disk.
 */
#include "support/SmallDisk.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

// The id map files take their whole text in a single write, so a short write counts as failure.
bool WriteText(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    return ::close(fd) == 0 && written;
}

// The process's own mount namespace, whose mounts do not reach the system's; "" or the reason.
std::string OwnMountNamespace() {
    // Runs once per process; later disks get the same result, a failure included.
    static const std::string failure = []() -> std::string {
        if (::geteuid() == 0) {
            if (::unshare(CLONE_NEWNS) != 0)
                return std::string("no mount namespace of its own: ") + std::strerror(errno);
        } else {
            // Read before unshare: inside the new user namespace the ids are unmapped until the
            // maps are written.
            const uid_t uid = ::geteuid();
            const gid_t gid = ::getegid();
            if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
                return std::string("not root, and no user namespace: ") + std::strerror(errno);
            // Without privileges the kernel accepts gid_map only after setgroups is denied. Each
            // map keeps one id as it is: user 1000 writes "1000 1000 1".
            if (!WriteText("/proc/self/setgroups", "deny") ||
                !WriteText("/proc/self/uid_map",
                           std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
                !WriteText("/proc/self/gid_map",
                           std::to_string(gid) + " " + std::to_string(gid) + " 1"))
                return std::string("the user namespace takes no id map: ") + std::strerror(errno);
        }
        // A new mount namespace can still pass mounts on to the one it was copied from; private,
        // applied recursively, ends that.
        if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return std::string("the mounts cannot be made private: ") + std::strerror(errno);
        return {};
    }();
    return failure;
}

} // namespace

TSmallDisk::TSmallDisk(int kib) {
    FFailure = OwnMountNamespace();
    if (!FFailure.empty())
        return;
    char folder[] = "/tmp/halumo-disk-XXXXXX";
    if (::mkdtemp(folder) == nullptr) {
        FFailure = std::string("no folder for the disk: ") + std::strerror(errno);
        return;
    }
    FPath = folder;
    const std::string options = "size=" + std::to_string(kib) + "k,mode=0777";
    if (::mount("halumo-disk", folder, "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        FFailure = std::string("tmpfs cannot be mounted: ") + std::strerror(errno);
        return;
    }
    FMounted = true;
}

// MNT_DETACH takes the mount away even while files on it are open; rmdir would fail on a folder
// still mounted.
TSmallDisk::~TSmallDisk() {
    if (FMounted)
        ::umount2(FPath.c_str(), MNT_DETACH);
    if (!FPath.empty())
        ::rmdir(FPath.c_str());
}

std::string TSmallDisk::Fill() {
    const std::string name = FPath + "/filler";
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return std::string("no filler file: ") + std::strerror(errno);
    static const char block[4096] = {};
    ssize_t written = 0;
    do {
        written = ::write(fd, block, sizeof block);
    } while (written > 0);
    // Byte by byte: the last partial page too.
    do {
        written = ::write(fd, block, 1);
    } while (written > 0);
    // Kept before close, which may change errno. ENOSPC is the end wanted here; another error is
    // reported.
    const int error = errno;
    ::close(fd);
    return error == ENOSPC ? std::string() : std::string("filling: ") + std::strerror(error);
}

std::string TSmallDisk::MakeReadOnly() {
    // A remount sets the flags anew, so MS_NOSUID and MS_NODEV are repeated to keep them. It fails
    // while a file on the disk is open for writing.
    if (::mount(nullptr, FPath.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
                nullptr) != 0)
        return std::string("cannot be made read-only: ") + std::strerror(errno);
    return {};
}
