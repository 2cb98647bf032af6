// The Windows command line and paths. Windows hands programs UTF-16 names,
// so arguments and paths are converted once to UTF-8 and back only at the
// system calls: a dropped file whose name the ANSI code page cannot spell
// still opens. Both "\" and "/" separate folders, and a drive's colon ends
// the folder part too. Every path reaches the system through system_path, so
// that paths beyond MAX_PATH work too. Built with MinGW-w64, whose runtime
// gives the UTF-16 command line.
#include "platform.h"
#include "windows/layer.h"

#include <sys/stat.h>
#include <windows.h>

extern "C" {
int _dowildcard = -1; // NOLINT: the runtime's own name
}

namespace {
struct StartupInfo {
    int new_mode;
};
} // namespace

// The runtime's own parser: the same quoting and wildcard rules as the
// arguments that main received, but as UTF-16.
// NOLINTNEXTLINE: the runtime's own name
extern "C" int __cdecl __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** env, int expand,
                                      StartupInfo* info);

namespace {

std::wstring widen(const std::string& text) {
    if (text.empty()) {
        return std::wstring();
    }
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, &wide[0], length);
    return wide;
}

bool wide_arguments(int& count, wchar_t**& values) {
    wchar_t** environment = nullptr;
    StartupInfo info{0};
    return __wgetmainargs(&count, &values, &environment, _dowildcard, &info) >= 0;
}

bool is_separator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

// The form the system takes literally ("\\?\"), or a device ("\\.\"):
// rewriting either would change what it names. The system reads "//?/" and
// "//./" as devices too, and puts their slashes right itself.
bool has_namespace_prefix(const std::wstring& path) {
    return path.size() >= 4 && is_separator(path[0]) && is_separator(path[1]) &&
           (path[2] == L'?' || path[2] == L'.') && is_separator(path[3]);
}

// The absolute form with "." and ".." resolved, or "" when the system
// cannot say.
std::wstring full_path_of(const std::wstring& path) {
    const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0) {
        return std::wstring();
    }
    std::wstring full(size, L'\0');
    const DWORD length = GetFullPathNameW(path.c_str(), size, &full[0], nullptr);
    if (length == 0 || length >= size) {
        return std::wstring();
    }
    full.resize(length);
    return full;
}

} // namespace

std::string narrow(const wchar_t* wide) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 1) {
        return std::string();
    }
    std::string text(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, &text[0], length, nullptr, nullptr);
    text.pop_back(); // the terminating NUL
    return text;
}

std::wstring system_path(const std::string& path) {
    std::wstring wide = widen(path);
    if (has_namespace_prefix(wide)) {
        return wide;
    }
    // Resolves "." and "..", and turns every "/" into "\": the "\\?\" form
    // below is taken literally.
    const std::wstring full = full_path_of(wide);
    if (full.size() < MAX_PATH) {
        return wide;
    }
    if (full.compare(0, 2, L"\\\\") == 0) {
        return L"\\\\?\\UNC\\" + full.substr(2);
    }
    return L"\\\\?\\" + full;
}

std::vector<std::string> program_arguments(int argc, char** argv) {
    std::vector<std::string> arguments;
    int count = 0;
    wchar_t** values = nullptr;
    if (wide_arguments(count, values) && values != nullptr) {
        for (int i = 0; i < count; ++i) {
            arguments.push_back(narrow(values[i]));
        }
        return arguments;
    }
    // Never taken with MinGW's runtime, which parsed this same command line
    // before main; the narrow arguments are kept as the answer should it fail.
    for (int i = 0; i < argc; ++i) {
        arguments.emplace_back(argv[i]);
    }
    return arguments;
}

const char* path_separators() {
    // "Z:arrow.bmp" is arrow.bmp in drive Z's current folder.
    return "\\/:";
}

std::FILE* open_for_reading(const std::string& path) {
    std::FILE* file = _wfopen(system_path(path).c_str(), L"rb");
    if (file == nullptr) {
        return nullptr;
    }
    struct _stat64 status {};
    if (_fstat64(_fileno(file), &status) != 0 || (status.st_mode & _S_IFDIR) != 0) {
        (void)std::fclose(file);
        return nullptr;
    }
    return file;
}
