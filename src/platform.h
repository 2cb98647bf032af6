// What differs between Windows and POSIX: the argument list, file access by
// UTF-8 path, the program's own location and the single-key wait. Each
// platform has one source file implementing this header.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// The command line as UTF-8 strings, wildcards already expanded where the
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

// Opens a regular file for reading bytes; a folder gives nullptr.
std::FILE* open_for_reading(const std::string& path);

// This process's id, which no other running process has.
unsigned long process_id();

enum class NewFile { created, name_taken, failed };

// Creates the file at exactly `path` for writing bytes, never opening one that
// already exists; on `created`, `file` is the open stream. It is meant to
// replace `replacing`: where files have permissions, it gets those of a new
// file in its folder, or, while `replacing` exists, its owner's alone.
NewFile create_new_file(const std::string& path, const std::string& replacing, std::FILE*& file);

// Puts `from` in the place of `to` in one step, replacing any file there
// but one its owner protected from writing. Where files have permissions,
// `from` takes on those of the file it replaces, its access list included.
bool replace_file(const std::string& from, const std::string& to);

bool remove_file(const std::string& path);

// Reads one key press without echo; returns at once when standard input is
// not a console or a terminal, where nobody would press one, and on POSIX
// when it is not the program's controlling terminal with the program in its
// foreground.
void wait_for_key();
