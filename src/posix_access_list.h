// A file's access list, beside its owner, group and bits, as the POSIX layer
// copies it from an earlier code.c to its replacement: each system keeps it
// its own way, and cmake/linux.cmake or cmake/macos.cmake picks the file that
// reads and writes it.
#pragma once

#include <string>

// The access list of the file `path` names, not followed if a link: false
// when it cannot be read, `list` empty when the file has none or its file
// system keeps none.
bool read_access_list(const std::string& path, std::string& list);

// The same, of an open file.
bool read_open_access_list(int fd, std::string& list);

// Gives the open file the access list `list`, as read above; 0 on success,
// -1 with errno set otherwise.
int write_open_access_list(int fd, const std::string& list);

// Takes the open file's access list away, leaving its bits; 0 or -1 as above.
int remove_open_access_list(int fd);
