// Where the running Windows program is: the module's own file name.
#include "platform.h"
#include "platform_windows.h"

#include <windows.h>

std::string executable_path() {
    // The result says nothing of truncation but by filling the buffer.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD size = static_cast<DWORD>(path.size());
        const DWORD length = GetModuleFileNameW(nullptr, &path[0], size);
        if (length == 0) {
            return "";
        }
        if (length < size) {
            path.resize(length);
            return narrow(path.c_str());
        }
        path.resize(path.size() * 2);
    }
}

std::string find_on_path(const std::string& /*name*/) {
    // Windows looks in other folders before PATH; the module's own file name
    // is the one answer.
    return "";
}
