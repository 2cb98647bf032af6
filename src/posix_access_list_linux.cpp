// Access lists on Linux: the POSIX list kept in an extended attribute, read
// and written whole as Linux's own calls give it.
#include "posix_access_list.h"

#include <cerrno>
#include <sys/xattr.h>

namespace {

// Where Linux keeps a file's access control list, which its own calls copy
// whole, as sed -i and cp -p do.
const char* const ACCESS_LIST = "system.posix_acl_access";

// An access list as `get` reads it, getxattr's way (a size first, then the
// bytes, again while the list grows between the two): false when it cannot
// be read, `list` empty when the file has none or its file system keeps
// none.
template <typename Get> bool read_list(Get get, std::string& list) {
    list.clear();
    for (;;) {
        const ssize_t size = get(nullptr, 0);
        if (size < 0) {
            return errno == ENODATA || errno == ENOTSUP;
        }
        list.resize(static_cast<std::size_t>(size));
        const ssize_t read = get(&list[0], list.size());
        if (read >= 0) {
            list.resize(static_cast<std::size_t>(read));
            return true;
        }
        if (errno != ERANGE) {
            return false;
        }
    }
}

} // namespace

// The access list of the file `path` names, not followed if a link.
bool read_access_list(const std::string& path, std::string& list) {
    return read_list(
        [&path](void* bytes, std::size_t size) {
            return lgetxattr(path.c_str(), ACCESS_LIST, bytes, size);
        },
        list);
}

// The access list of an open file.
bool read_open_access_list(int fd, std::string& list) {
    return read_list(
        [fd](void* bytes, std::size_t size) { return fgetxattr(fd, ACCESS_LIST, bytes, size); },
        list);
}

int write_open_access_list(int fd, const std::string& list) {
    return fsetxattr(fd, ACCESS_LIST, list.data(), list.size(), 0);
}

int remove_open_access_list(int fd) {
    return fremovexattr(fd, ACCESS_LIST);
}
