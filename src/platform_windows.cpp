// Windows side of the platform layer. Windows hands programs UTF-16 names, so
// arguments and paths are converted once to UTF-8 and back only at the
// system calls: a dropped file whose name the ANSI code page cannot spell
// still opens. Both "\" and "/" separate folders, and a drive's colon ends
// the folder part too. Every path reaches the system through system_path, so
// that paths beyond MAX_PATH work too. Built with MinGW-w64, whose runtime
// gives the UTF-16 command line.
#include "platform_windows.h"
#include "platform.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <iterator>
#include <sys/stat.h>
#include <windows.h>

// MinGW's switch for expanding wildcards in the command line at start-up.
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

bool wide_arguments(int& count, wchar_t**& values) {
    wchar_t** environment = nullptr;
    StartupInfo info{0};
    return __wgetmainargs(&count, &values, &environment, _dowildcard, &info) >= 0;
}

bool is_lock_error(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ||
           error == ERROR_LOCK_VIOLATION;
}

// NTFS may write a renamed file's name before its data: flushed first, a
// power cut leaves the earlier code.c or the whole new one, never an empty one.
bool flush_file(const std::wstring& path) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    const bool flushed = FlushFileBuffers(file) != 0;
    const DWORD error = GetLastError();
    CloseHandle(file);
    SetLastError(error);
    return flushed;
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

// Keys that only change what another key means: pressed alone, they end no
// wait.
constexpr WORD MODIFIER_KEYS[] = {
    VK_SHIFT,  VK_CONTROL,  VK_MENU,     VK_CAPITAL, VK_NUMLOCK, VK_SCROLL, VK_LSHIFT,
    VK_RSHIFT, VK_LCONTROL, VK_RCONTROL, VK_LMENU,   VK_RMENU,   VK_LWIN,   VK_RWIN,
};

// The first press of any other key; its release, and the release of the
// Enter that started the program, are no new key.
bool ends_wait(const INPUT_RECORD& record) {
    if (record.EventType != KEY_EVENT || record.Event.KeyEvent.bKeyDown == 0) {
        return false;
    }
    const WORD key = record.Event.KeyEvent.wVirtualKeyCode;
    return std::find(std::begin(MODIFIER_KEYS), std::end(MODIFIER_KEYS), key) ==
           std::end(MODIFIER_KEYS);
}

} // namespace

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

unsigned long process_id() {
    return GetCurrentProcessId();
}

bool file_size_allowed(std::size_t /*bytes*/) {
    return true;
}

NewFile create_new_file(const std::string& path, const std::string& /*replacing*/,
                        std::FILE*& file) {
    const std::wstring name = system_path(path);
    const int fd =
        _wopen(name.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0) {
        return errno == EEXIST ? NewFile::name_taken : NewFile::failed;
    }
    file = _fdopen(fd, "wb");
    if (file == nullptr) {
        _close(fd);
        _wremove(name.c_str());
        return NewFile::failed;
    }
    return NewFile::created;
}

void (*after_refused_rename)() = nullptr;

namespace {

// Another run replacing code.c holds that name for a moment too.
bool move_into_place(const std::string& from, const std::string& to) {
    const std::wstring source = system_path(from);
    const std::wstring target = system_path(to);
    // Windows refuses to replace a read-only file, Wine does not; asking
    // first makes both refuse, and at once rather than after the retries.
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        return false;
    }
    const ULONGLONG start = GetTickCount64();
    bool flushed = false;
    for (;;) {
        flushed = flushed || flush_file(source);
        if (flushed && MoveFileExW(source.c_str(), target.c_str(),
                                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) {
            return true;
        }
        if (!is_lock_error(GetLastError()) || GetTickCount64() - start >= REPLACE_RETRY_MS) {
            return false;
        }
        if (after_refused_rename != nullptr) {
            after_refused_rename();
        }
        Sleep(1);
    }
}

} // namespace

bool replace_file(std::FILE* file, const std::string& from, const std::string& to) {
    // A file open here would itself be in the way of the rename.
    const bool closed = std::fclose(file) == 0;
    if (closed && move_into_place(from, to)) {
        return true;
    }
    (void)_wremove(system_path(from).c_str());
    return false;
}

// Whoever could put another file at `path` here could as well remove it.
void discard_file(std::FILE* file, const std::string& path) {
    (void)std::fclose(file);
    (void)_wremove(system_path(path).c_str());
}

void wait_for_key() {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD saved_mode = 0;
    DWORD output_mode = 0;
    // Input from a pipe, a file or NUL has nobody to press a key: never hang
    // it, even with a console window open. Output into a file or a pipe
    // leaves the message unseen, and nobody would know to press one.
    if (GetConsoleMode(input, &saved_mode) == 0 ||
        GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &output_mode) == 0) {
        return;
    }
    // Without processed input, Ctrl+C is read as a key like any other, and
    // cannot end the program before the mode is put back.
    SetConsoleMode(input, saved_mode & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT));
    INPUT_RECORD record{};
    DWORD count = 0;
    while (ReadConsoleInputW(input, &record, 1, &count) != 0 && !ends_wait(record)) {
    }
    SetConsoleMode(input, saved_mode);
}
