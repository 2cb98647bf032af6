// Replacing code.c on Windows: a new file beside it, flushed, then moved
// over it, waiting out a program that holds either for a moment.
#include "platform.h"
#include "windows/layer.h"

#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

void (*after_refused_rename)() = nullptr;

namespace {

bool is_lock_error(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ||
           error == ERROR_LOCK_VIOLATION;
}

// Which file a handle has open: its volume and its number there.
struct FileIdentity {
    DWORD volume = 0;
    DWORD index_high = 0;
    DWORD index_low = 0;
};

bool identity_of(HANDLE file, FileIdentity& identity) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (GetFileInformationByHandle(file, &information) == 0) {
        return false;
    }
    identity = {information.dwVolumeSerialNumber, information.nFileIndexHigh,
                information.nFileIndexLow};
    return true;
}

// The identity of the file that a C runtime descriptor has open.
bool identity_of_descriptor(int fd, FileIdentity& identity) {
    const intptr_t handle = _get_osfhandle(fd);
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the runtime gives its handle as a number
    return handle != -1 && identity_of(reinterpret_cast<HANDLE>(handle), identity);
}

// Removes the file at `path` while it is still the one `identity` names:
// whoever may write the folder may have put another file or a link there.
// The file is opened itself, a link not followed, compared, and marked for
// removal through that same handle, so nothing can take its place between
// the comparison and the removal. Another program that holds the file
// without letting others remove it keeps it there.
void remove_if_still(const std::string& path, const FileIdentity& identity) {
    const HANDLE named = CreateFileW(system_path(path).c_str(), DELETE | FILE_READ_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (named == INVALID_HANDLE_VALUE) {
        return;
    }
    FileIdentity found;
    if (identity_of(named, found) && found.volume == identity.volume &&
        found.index_high == identity.index_high && found.index_low == identity.index_low) {
        FILE_DISPOSITION_INFO disposition{};
        disposition.DeleteFile = TRUE;
        (void)SetFileInformationByHandle(named, FileDispositionInfo, &disposition,
                                         sizeof disposition);
    }
    CloseHandle(named);
}

// Closes the new file that `file` has open, and tells which file it was.
bool close_new_file(std::FILE* file, bool& known, FileIdentity& identity) {
    known = identity_of_descriptor(_fileno(file), identity);
    return std::fclose(file) == 0;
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
        FileIdentity identity;
        const bool known = identity_of_descriptor(fd, identity);
        _close(fd);
        if (known) {
            remove_if_still(path, identity);
        }
        return NewFile::failed;
    }
    return NewFile::created;
}

bool replace_file(std::FILE* file, const std::string& from, const std::string& to) {
    // A file open here would itself be in the way of the rename; its
    // identity is taken first, for the removal after a failure.
    bool known = false;
    FileIdentity identity;
    const bool closed = close_new_file(file, known, identity);
    if (closed && move_into_place(from, to)) {
        return true;
    }
    if (known) {
        remove_if_still(from, identity);
    }
    return false;
}

void discard_file(std::FILE* file, const std::string& path) {
    bool known = false;
    FileIdentity identity;
    (void)close_new_file(file, known, identity);
    if (known) {
        remove_if_still(path, identity);
    }
}
