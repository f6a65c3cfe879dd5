#pragma once

#include <sys/stat.h>

#include <string>

// What a path that is no regular file is, for an error text ("a FIFO", "a device"...); a
// directory goes by the caller's word for it.
inline std::string NonRegularFileKind(mode_t mode, const char* directory) {
    if (S_ISDIR(mode))
        return directory;
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "a special file";
}
