// Access lists on Linux: the POSIX list kept in an extended attribute, read
// and written whole as Linux's own calls give it, and limited in its stored
// form.
#include "posix/access_list.h"

#include <cerrno>
#include <sys/xattr.h>

namespace {

// Where Linux keeps a file's access control list, which its own calls copy
// whole, as sed -i and cp -p do.
const char* const ACCESS_LIST = "system.posix_acl_access";

// The tags of a stored list's entries, after its 4-byte version: each entry
// is a 16-bit tag, 16-bit permissions and a 32-bit id, little endian. The
// owner's entry, the mask and the others' entry are the file's bits.
constexpr unsigned GROUP_ENTRY = 0x04;
constexpr unsigned MASK_ENTRY = 0x10;
constexpr unsigned OTHER_ENTRY = 0x20;
constexpr std::size_t LIST_HEADER = 4;
constexpr std::size_t LIST_ENTRY = 8;

unsigned entry_tag(const std::string& list, std::size_t at) {
    return static_cast<unsigned char>(list[at]) |
           static_cast<unsigned>(static_cast<unsigned char>(list[at + 1])) << 8;
}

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

mode_t owning_group_access(mode_t mode, const std::string& list) {
    mode_t access = (mode >> 3) & 07;
    for (std::size_t at = LIST_HEADER; at + LIST_ENTRY <= list.size(); at += LIST_ENTRY) {
        if (entry_tag(list, at) == GROUP_ENTRY) {
            access &= static_cast<unsigned char>(list[at + 2]);
        }
    }
    return access;
}

// The mask bounds every named user and group, and the group's own entry.
std::string limited_access_list(const std::string& list, mode_t allowed) {
    std::string limited = list;
    for (std::size_t at = LIST_HEADER; at + LIST_ENTRY <= list.size(); at += LIST_ENTRY) {
        const unsigned tag = entry_tag(list, at);
        mode_t limit = 07;
        if (tag == GROUP_ENTRY || tag == MASK_ENTRY) {
            limit = (allowed >> 3) & 07;
        } else if (tag == OTHER_ENTRY) {
            limit = allowed & 07;
        }
        limited[at + 2] = static_cast<char>(static_cast<unsigned char>(list[at + 2]) & limit);
    }
    return limited;
}

// The list holds the bits (its owner's entry, its mask and its others'
// entry), and sets them with it: a chmod before it would raise the mask of
// any list the new file took from its folder, letting in the users it names.
int write_open_access_list(int fd, const std::string& list, mode_t /*bits*/) {
    return fsetxattr(fd, ACCESS_LIST, list.data(), list.size(), 0);
}

// A file without a list has none to take away.
int remove_open_access_list(int fd) {
    return fremovexattr(fd, ACCESS_LIST) == 0 || errno == ENODATA ? 0 : -1;
}
