// The running program's path on Linux: the link /proc/self/exe, whose
// target is the program's file with every link resolved.
#include "platform.h"

#include <unistd.h>

std::string executable_path() {
    // readlink does not say whether it truncated, so grow until it fits.
    std::string path(256, '\0');
    for (;;) {
        const ssize_t length = readlink("/proc/self/exe", &path[0], path.size());
        if (length < 0) {
            return "";
        }
        if (static_cast<std::size_t>(length) < path.size()) {
            path.resize(static_cast<std::size_t>(length));
            return path;
        }
        path.resize(path.size() * 2);
    }
}
