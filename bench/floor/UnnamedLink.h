// The floors' link of an unnamed file under a name in a folder, the
// cheapest way the system allows, as morsela-cut links: the descriptor
// itself (AT_EMPTY_PATH; before Linux 6.10 only with root's privilege),
// else its name under /proc. Linux only, as the floors are.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

inline bool LinkUnnamed(int fd, int folder, const char* name)
{
    static std::atomic<bool> byProc{false};
    if (!byProc.load(std::memory_order_relaxed)) {
        if (linkat(fd, "", folder, name, AT_EMPTY_PATH) == 0) return true;
        if (errno != ENOENT && errno != EPERM && errno != EACCES && errno != EINVAL) return false;
        byProc.store(true, std::memory_order_relaxed);
    }
    char proc[40];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    return linkat(AT_FDCWD, proc, folder, name, AT_SYMLINK_FOLLOW) == 0;
}
