// Whether the test program runs under an emulator, as the Raspberry Pi
// suites run under qemu-user: a few things the emulator cannot give are
// skipped there, and only there.
#pragma once

#include <string>
#include <sys/stat.h>
#include <unistd.h>

// qemu-user answers for /proc/self/exe itself: the link reads as the
// program's path, while the file it stands for is the emulator.
inline bool under_emulation() {
    std::string path(4096, '\0');
    const ssize_t length = readlink("/proc/self/exe", &path[0], path.size() - 1);
    if (length <= 0) {
        return false;
    }
    path.resize(static_cast<std::size_t>(length));
    struct stat link {};
    struct stat named {};
    return stat("/proc/self/exe", &link) == 0 && stat(path.c_str(), &named) == 0 &&
           (link.st_dev != named.st_dev || link.st_ino != named.st_ino);
}
