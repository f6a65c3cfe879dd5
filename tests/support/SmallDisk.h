#pragma once

#include <string>

// A file system of a test's own: a tmpfs of a few KiB on a new folder, mounted in a mount
// namespace of the test process alone (made at the first use), so that the machine's mounts are
// never touched and nothing is left mounted when the test ends. It needs root, or a kernel that
// lets a user make a user namespace while the process has a single thread.
class TSmallDisk {
public:
    explicit TSmallDisk(int kib);
    ~TSmallDisk();
    TSmallDisk(const TSmallDisk&) = delete;
    TSmallDisk& operator=(const TSmallDisk&) = delete;

    // Why there is no disk (for a skip), or "" when Path() is its folder.
    const std::string& Failure() const { return FFailure; }
    const std::string& Path() const { return FPath; }

    // Fills the disk up with one file, so that the next write finds no space.
    std::string Fill();
    // Makes the disk read-only from now on; "" or the reason it could not.
    std::string MakeReadOnly();

private:
    std::string FPath;
    std::string FFailure;
    bool FMounted = false;
};
