// Starting a program under test on POSIX, with a time limit so that a wait
// for a key fails the test instead of hanging it.
#include "run_program.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr auto TIME_LIMIT = std::chrono::seconds(10);

// Between fork and exec only async-signal-safe calls: tests start programs
// from several threads, and another thread may hold the allocator's lock.
[[noreturn]] void exec_child(const char* program, char* const* argv, const char* folder,
                             int input_fd, int output_fd) {
    dup2(input_fd, STDIN_FILENO);
    dup2(output_fd, STDOUT_FILENO);
    if (chdir(folder) != 0) {
        _exit(127);
    }
    execv(program, argv);
    _exit(127);
}

} // namespace

RunResult run_program(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& folder, Input input) {
    RunResult result;
    int output[2];
    int silent_input[2];
    // Close-on-exec: a program started at the same time by another thread
    // must not keep this one's pipes open.
    if (pipe2(output, O_CLOEXEC) != 0 || pipe2(silent_input, O_CLOEXEC) != 0) {
        return result;
    }
    const int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int input_fd = input == Input::none ? null_fd : silent_input[0];
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    const pid_t child = fork();
    if (child == 0) {
        exec_child(program.c_str(), argv.data(), folder.c_str(), input_fd, output[1]);
    }
    close(output[1]);
    close(silent_input[0]);
    close(null_fd);

    const auto deadline = std::chrono::steady_clock::now() + TIME_LIMIT;
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd ready{output[0], POLLIN, 0};
        if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) == 0) {
            result.timed_out = true;
            kill(child, SIGKILL);
            break;
        }
        const ssize_t count = read(output[0], buffer, sizeof buffer);
        if (count <= 0) {
            break;
        }
        result.output.append(buffer, static_cast<std::size_t>(count));
    }
    close(output[0]);
    close(silent_input[1]);

    int status = 0;
    waitpid(child, &status, 0);
    if (!result.timed_out && WIFEXITED(status)) {
        result.status = WEXITSTATUS(status);
    }
    return result;
}
