// A file's access list, beside its owner, group and bits, as the POSIX layer
// copies it from an earlier code.c to its replacement: each system keeps it
// its own way, and cmake/linux.cmake or cmake/macos.cmake picks the file that
// reads and writes it.
#pragma once

#include <string>
#include <sys/types.h>

// The access list of the file `path` names, not followed if a link: false
// when it cannot be read, `list` empty when the file has none or its file
// system keeps none.
bool read_access_list(const std::string& path, std::string& list);

// The same, of an open file.
bool read_open_access_list(int fd, std::string& list);

// The read, write and execute bits (0 to 7) that the members of a file's
// owning group have, given its mode and its list as read above: where the
// list has a mask, the group bits of the mode are that mask, which bounds
// the group's own entry.
mode_t owning_group_access(mode_t mode, const std::string& list);

// `list`, for a file whose owner or group is no longer the one it was made
// for, limited to the bits `allowed`: the group's entry and what the list
// gives every named user and group to its group bits, the others' entry to
// theirs.
std::string limited_access_list(const std::string& list, mode_t allowed);

// Gives the open file the access list `list`, as read or limited above, and
// the permission bits `bits` that go with it, in the order that never lets
// anyone in whom neither allows; 0 on success, -1 with errno set otherwise.
int write_open_access_list(int fd, const std::string& list, mode_t bits);

// Takes the open file's access list away, leaving its bits; 0 or -1 as above,
// 0 too where it has none.
int remove_open_access_list(int fd);
