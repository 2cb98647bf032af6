// Access lists on macOS: the extended list (allow and deny entries for named
// users and groups, beside the bits), read and written through the system's
// own calls in their text form, which names each entry's user or group by
// its id.
#include "posix_access_list.h"

#include <cerrno>
#include <sys/acl.h>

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

// Text that the system does not read as a list, such as one that a change
// meant for Linux's stored form has garbled, sets nothing.
int write_open_access_list(int fd, const std::string& list) {
    return set_list(fd, acl_from_text(list.c_str()));
}

int remove_open_access_list(int fd) {
    return set_list(fd, acl_init(0));
}
