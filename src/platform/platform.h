// What differs between Windows and POSIX: the argument list, file access by
// UTF-8 path, the program's own location, the replace of code.c and the
// single-key wait. Each platform implements it in a file per behaviour.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

// The command line, as the paths the other functions take: UTF-8 on Windows,
// the bytes as given on POSIX. Wildcards are already expanded where the
// platform's shell leaves that to the program.
std::vector<std::string> program_arguments(int argc, char** argv);

// The characters that end a folder name in a path.
const char* path_separators();

// The running executable's full path, or "" when the system cannot say.
std::string executable_path();

// The file that a search of PATH, made as execvp makes it, finds for a
// program started by `name` alone, when that file is the running program or
// the system cannot tell; "" otherwise, and on a platform whose shell does
// not search that way.
std::string find_on_path(const std::string& name);

// Opens `path` for reading bytes; a folder, or a path that does not open,
// gives nullptr. Anything else that opens is taken on purpose: a named pipe,
// a shell's <(...) or /dev/stdin brings an image through a pipe, which the
// reader reads forward as it reads a file.
std::FILE* open_for_reading(const std::string& path);

// This process's id, which no other running process has.
unsigned long process_id();

// Whether the system lets this process write a file of `bytes` bytes: a
// file-size limit, as ulimit -f sets, may not.
bool file_size_allowed(std::size_t bytes);

enum class NewFile { created, name_taken, failed };

// Creates the file at exactly `path` for writing bytes, never opening one that
// already exists (`name_taken`); on `created`, `file` is the open stream. It
// is meant to replace `replacing`: where files have permissions, it gets
// those of a new file in its folder, or, while `replacing` is a regular
// file, its owner's alone, and none is made where the system cannot say
// whether `replacing` is there, or for one that its owner protected from
// writing, which replace_file would refuse.
NewFile create_new_file(const std::string& path, const std::string& replacing, std::FILE*& file);

// Puts the new file that `file` has open, created at `from`, in the place of
// `to` in one step, and closes `file`; false when it did not, and then `from`
// is removed where it is still that file and the system lets it. A file at
// `to` that its owner protected from writing (no owner write bit, or on
// Windows the read-only attribute) is refused and stays as it was, and so
// does whatever is at `to` when the system cannot say what it is. Where
// files have permissions, `from` takes on the owner, the group, the read,
// write and execute bits and the access list of the regular file it
// replaces, all set on the open file, never by name; where the system keeps
// the owner or the group from it, it gives no user the access they did not
// have before, and where that cannot be made so, where a call that sets
// them fails otherwise than as the system's rules refuse it (an I/O
// error), or where `from` no longer names the file that `file` has open, it
// replaces nothing. With no file there,
// or a symbolic link, which is itself replaced and not followed, it keeps
// those it was created with.
bool replace_file(std::FILE* file, const std::string& from, const std::string& to);

// Closes the new file that `file` has open, created at `path`, and removes it
// where `path` still names that file and the system lets it. A file that
// stays is left for the user: on Windows, another program may hold it open.
void discard_file(std::FILE* file, const std::string& path);

// Reads one key press without echo; returns at once when standard input or
// standard output is not a console or a terminal, where nobody would read the
// message or press a key, and on POSIX when standard input is not the
// program's controlling terminal with the program in its foreground.
void wait_for_key();
