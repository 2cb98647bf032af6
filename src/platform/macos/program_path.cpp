// The running program's path on macOS: the one the loader started, which may
// go through links, resolved as Linux resolves /proc/self/exe.
#include "platform.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <mach-o/dyld.h>

std::string executable_path() {
    std::uint32_t size = 0;
    (void)_NSGetExecutablePath(nullptr, &size);
    std::string started(size, '\0');
    if (size == 0 || _NSGetExecutablePath(&started[0], &size) != 0) {
        return "";
    }
    char resolved[PATH_MAX];
    return realpath(started.c_str(), resolved) == nullptr ? "" : resolved;
}
