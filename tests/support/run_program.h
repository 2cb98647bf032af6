// Runs a program as a user's shell or script would, and collects what it
// printed and how it ended.
#pragma once

#include <string>
#include <vector>

enum class Input {
    none,      // standard input is the null device
    open_pipe, // a pipe that stays open and silent: a wait would hang
};

struct RunResult {
    int status = -1;
    std::string output;
    bool timed_out = false;
    // What kept the program from starting, such as "exec"; "" once it ran.
    std::string not_started;
};

// Starts `program` with `arguments`, argument 0 included, in `folder`.
RunResult run_program(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& folder, Input input = Input::none);

// POSIX only: the same, in a mount namespace of its own whose /proc is
// empty, where the system cannot say which program is running. Needs root,
// or user namespaces for anyone else; not_started is "hiding /proc" when
// the system allows neither.
RunResult run_program_without_proc(const std::string& program,
                                   const std::vector<std::string>& arguments,
                                   const std::string& folder);
