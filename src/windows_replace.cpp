// Replacing code.c on Windows: a new file beside it, flushed, then moved
// over it, waiting out a program that holds either for a moment.
#include "platform.h"
#include "platform_windows.h"

#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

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
