// Runs a program as a user's shell or script would, and collects what it
// printed and how it ended.
#pragma once

#include <string>
#include <sys/types.h>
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

// POSIX only: the ways an interactive shell starts a program on its terminal.
enum class TerminalJob {
    foreground,  // a session whose controlling terminal it is, in its foreground
    background,  // a job (`&`) of a shell that holds the terminal's foreground
    own_session, // under setsid: a session of its own, with no controlling terminal
};

struct TerminalJobRun {
    pid_t waited = -1;  // the process to wait for, which ends as the program does
    pid_t program = -1; // the program itself, for signals
};

// Starts `program` with `arguments`, argument 0 included, with `terminal`,
// the side of a pseudo-terminal that programs read, as its standard input
// and output (`output` instead, when not -1); no signal blocked, no core
// dump, and `ignored` (when not 0) ignored, as its caller chose. Other than
// in the foreground a process in the role of the shell waits for it and ends
// as it did: by its status or its signal, or with status 125 when it was
// stopped.
TerminalJobRun start_on_terminal(const std::string& program,
                                 const std::vector<std::string>& arguments, int terminal,
                                 TerminalJob job, int ignored = 0, int output = -1);

// POSIX only: a pipe whose ends exec closes, made at once where the system
// can (Linux), so that a program another thread starts meanwhile does not
// keep it open.
bool close_on_exec_pipe(int ends[2]);
