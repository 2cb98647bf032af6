// Access lists on macOS: the extended list (allow and deny entries for named
// users and groups, beside the bits), read and written through the system's
// own calls in their text form, which names each entry's user or group by
// its id.
#include "posix/access_list.h"

#include <cerrno>
#include <sys/acl.h>
#include <sys/stat.h>

namespace {

// The list `acl` as text, and frees it; a list of no entries is "", as a
// file without one reads. A null `acl` says why in errno: ENOENT where the
// file has no list, ENOTSUP where its file system keeps none.
bool list_text(acl_t acl, std::string& list) {
    list.clear();
    if (acl == nullptr) {
        return errno == ENOENT || errno == ENOTSUP || errno == EOPNOTSUPP;
    }
    acl_entry_t entry = nullptr;
    bool read = true;
    if (acl_get_entry(acl, ACL_FIRST_ENTRY, &entry) == 0) {
        ssize_t length = 0;
        char* text = acl_to_text(acl, &length);
        read = text != nullptr;
        if (read) {
            list.assign(text, static_cast<std::size_t>(length));
            acl_free(text);
        }
    }
    acl_free(acl);
    return read;
}

int set_list(int fd, acl_t acl) {
    if (acl == nullptr) {
        return -1;
    }
    const int result = acl_set_fd_np(fd, acl, ACL_TYPE_EXTENDED);
    const int error = errno;
    acl_free(acl);
    errno = error;
    return result;
}

} // namespace

bool read_access_list(const std::string& path, std::string& list) {
    return list_text(acl_get_link_np(path.c_str(), ACL_TYPE_EXTENDED), list);
}

bool read_open_access_list(int fd, std::string& list) {
    return list_text(acl_get_fd_np(fd, ACL_TYPE_EXTENDED), list);
}

// The bits are the group's own here, and the list's entries are not bound by
// them.
mode_t owning_group_access(mode_t mode, const std::string& /*list*/) {
    return (mode >> 3) & 07;
}

// Each entry names its user or group, who keep what it gives whoever owns
// the file: the bits alone are limited.
std::string limited_access_list(const std::string& list, mode_t /*allowed*/) {
    return list;
}

// The list first: the one that the new file took from its folder gives
// access whatever its bits, and the bits are set apart from it.
int write_open_access_list(int fd, const std::string& list, mode_t bits) {
    if (set_list(fd, acl_from_text(list.c_str())) != 0) {
        return -1;
    }
    return fchmod(fd, bits);
}

int remove_open_access_list(int fd) {
    return set_list(fd, acl_init(0));
}
