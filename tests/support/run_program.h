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
};

// Starts `program` with `arguments`, argument 0 included, in `folder`.
RunResult run_program(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& folder, Input input = Input::none);
