// The running Windows program's path: the module's own file name.
#include "platform.h"
#include "windows/layer.h"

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
