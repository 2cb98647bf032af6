// Starting a program under test on POSIX, with a time limit so that a wait
// for a key fails the test instead of hanging it. The program runs in a
// process group of its own, which ends with the run: nothing it started, such
// as a shell's background job, outlives the test or holds its output open.
#include "run_program.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr auto TIME_LIMIT = std::chrono::seconds(10);

// The argument list as exec takes it, ending in a null pointer; it points
// into `arguments`, which must outlive it.
std::vector<char*> argv_of(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    return argv;
}

// The steps before the program runs, each with the byte that the child
// sends back when it fails.
struct StartStep {
    char code;
    const char* name;
};

constexpr StartStep START_STEPS[] = {
    {'p', "hiding /proc"},
    {'f', "entering the folder"},
    {'e', "exec"},
};

// Tells the parent which step failed, and ends the child.
[[noreturn]] void fail_step(int report_fd, char code) {
    (void)!write(report_fd, &code, 1);
    _exit(127);
}

// The lines that map a user namespace's ids to the same ids outside it.
struct IdMaps {
    std::string user;
    std::string group;
};

IdMaps same_ids() {
    const std::string user = std::to_string(getuid());
    const std::string group = std::to_string(getgid());
    return {user + " " + user + " 1", group + " " + group + " 1"};
}

#if defined(__linux__)
bool write_text(const char* path, const std::string& text) {
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    const bool written =
        fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return fd >= 0 && close(fd) == 0 && written;
}

// A mount namespace whose /proc is an empty file system, seen by this
// process alone. Root makes one at once; anyone else, where the system lets
// them, inside a user namespace of their own, keeping their user and group.
bool hide_proc(const IdMaps& ids) {
    const bool in_namespace =
        unshare(CLONE_NEWNS) == 0 ||
        (unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 && write_text("/proc/self/setgroups", "deny") &&
         write_text("/proc/self/uid_map", ids.user) && write_text("/proc/self/gid_map", ids.group));
    return in_namespace && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount("none", "/proc", "tmpfs", 0, nullptr) == 0;
}
#else
// Mount namespaces are Linux's.
bool hide_proc(const IdMaps&) {
    return false;
}
#endif

// Between fork and exec only async-signal-safe calls: tests start programs
// from several threads, and another thread may hold the allocator's lock.
[[noreturn]] void exec_child(const char* program, char* const* argv, const char* folder,
                             int input_fd, int output_fd, int report_fd,
                             const IdMaps* hiding_proc) {
    setpgid(0, 0);
    dup2(input_fd, STDIN_FILENO);
    dup2(output_fd, STDOUT_FILENO);
    if (hiding_proc != nullptr && !hide_proc(*hiding_proc)) {
        fail_step(report_fd, 'p');
    }
    if (chdir(folder) != 0) {
        fail_step(report_fd, 'f');
    }
    execv(program, argv);
    fail_step(report_fd, 'e');
}

// The step named by the child's report, which a successful exec closes
// unwritten.
std::string failed_step(int report_fd) {
    char code = 0;
    if (read(report_fd, &code, 1) != 1) {
        return "";
    }
    for (const StartStep& step : START_STEPS) {
        if (step.code == code) {
            return step.name;
        }
    }
    return "an unknown step";
}

// The pipes of one run, each end closed on exec: a program started at the
// same time by another thread must not keep this one's pipes open, and exec
// closes the report.
struct RunPipes {
    int output[2];
    int silent_input[2];
    int report[2];
};

bool open_pipes(RunPipes& pipes) {
    return close_on_exec_pipe(pipes.output) && close_on_exec_pipe(pipes.silent_input) &&
           close_on_exec_pipe(pipes.report);
}

// Forks the child that becomes the program, in a group of its own, and
// closes the ends that are the child's. -1 when the fork failed, with every
// end closed.
pid_t start_child(const std::string& program, const std::vector<std::string>& arguments,
                  const std::string& folder, Input input, bool without_proc, RunPipes& pipes) {
    const int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int input_fd = input == Input::none ? null_fd : pipes.silent_input[0];
    std::vector<char*> argv = argv_of(arguments);
    const IdMaps ids = same_ids();

    const pid_t child = fork();
    if (child == 0) {
        exec_child(program.c_str(), argv.data(), folder.c_str(), input_fd, pipes.output[1],
                   pipes.report[1], without_proc ? &ids : nullptr);
    }
    // Both sides set the group, so that it exists whichever runs first.
    if (child > 0) {
        setpgid(child, child);
    }
    close(pipes.output[1]);
    close(pipes.silent_input[0]);
    close(null_fd);
    close(pipes.report[1]);
    if (child < 0) {
        for (const int fd : {pipes.output[0], pipes.silent_input[1], pipes.report[0]}) {
            close(fd);
        }
    }
    return child;
}

// Appends what the program prints to `output` until it closes its output;
// false when the deadline comes first.
bool read_output(int fd, std::chrono::steady_clock::time_point deadline, std::string& output) {
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd ready{fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) == 0) {
            return false;
        }
        const ssize_t count = read(fd, buffer, sizeof buffer);
        if (count <= 0) {
            return true;
        }
        output.append(buffer, static_cast<std::size_t>(count));
    }
}

// The program may close its output before it ends: waits for its end within
// the limit, but leaves it unreaped, which keeps its group in being. False
// when the deadline comes first.
bool wait_unreaped(pid_t child, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        siginfo_t ended{};
        if (waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOHANG | WNOWAIT) != 0 ||
            ended.si_pid == child) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

RunResult run(const std::string& program, const std::vector<std::string>& arguments,
              const std::string& folder, Input input, bool without_proc) {
    RunResult result;
    RunPipes pipes{};
    if (!open_pipes(pipes)) {
        result.not_started = "pipes";
        return result;
    }
    const pid_t child = start_child(program, arguments, folder, input, without_proc, pipes);
    if (child < 0) {
        result.not_started = "fork";
        return result;
    }
    const auto deadline = std::chrono::steady_clock::now() + TIME_LIMIT;
    result.timed_out =
        !read_output(pipes.output[0], deadline, result.output) || !wait_unreaped(child, deadline);
    // Every process still in the group ends, the program too when it timed out.
    kill(-child, SIGKILL);
    close(pipes.output[0]);
    close(pipes.silent_input[1]);

    int status = 0;
    waitpid(child, &status, 0);
    result.not_started = failed_step(pipes.report[0]);
    close(pipes.report[0]);
    if (!result.timed_out && result.not_started.empty() && WIFEXITED(status)) {
        result.status = WEXITSTATUS(status);
    }
    return result;
}

} // namespace

RunResult run_program(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& folder, Input input) {
    return run(program, arguments, folder, input, false);
}

RunResult run_program_without_proc(const std::string& program,
                                   const std::vector<std::string>& arguments,
                                   const std::string& folder) {
    return run(program, arguments, folder, Input::none, true);
}

namespace {

// The status with which the shell's stand-in reports a stopped program.
constexpr int STOPPED = 125;

// The program's side of start_on_terminal, after fork.
[[noreturn]] void exec_on_terminal(const char* program, char* const* argv, int terminal,
                                   int ignored, int output) {
    dup2(terminal, STDIN_FILENO);
    dup2(output != -1 ? output : terminal, STDOUT_FILENO);
    if (ignored != 0) {
        signal(ignored, SIG_IGN);
    }
    // A core dump would land in the test runner's folder.
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    execv(program, argv);
    _exit(127);
}

} // namespace

bool close_on_exec_pipe(int ends[2]) {
#if defined(__linux__)
    return pipe2(ends, O_CLOEXEC) == 0;
#else
    // Elsewhere the flags follow the pipe, and a start in between could keep it.
    if (pipe(ends) != 0) {
        return false;
    }
    if (fcntl(ends[0], F_SETFD, FD_CLOEXEC) != 0 || fcntl(ends[1], F_SETFD, FD_CLOEXEC) != 0) {
        close(ends[0]);
        close(ends[1]);
        return false;
    }
    return true;
#endif
}

TerminalJobRun start_on_terminal(const std::string& program,
                                 const std::vector<std::string>& arguments, int terminal,
                                 TerminalJob job, int ignored, int output) {
    std::vector<char*> argv = argv_of(arguments);
    int report[2];
    if (!close_on_exec_pipe(report)) {
        return {};
    }
    TerminalJobRun run;
    run.waited = fork();
    if (run.waited == 0) {
        // What the program inherits is its shell's choice, not the test
        // runner's: no signal blocked, and each at its default action until
        // exec_on_terminal ignores the one its caller chose. SIGKILL, SIGSTOP
        // and the C library's own refuse the change, which is harmless.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
            signal(signal_number, SIG_DFL);
        }
        // A new session, which the terminal's TIOCSCTTY makes its own: the
        // terminal's foreground is this process's group, as a shell's is.
        setsid();
        if (ioctl(terminal, TIOCSCTTY, 0) != 0) {
            _exit(126);
        }
        if (job == TerminalJob::foreground) {
            const pid_t self = getpid();
            (void)!write(report[1], &self, sizeof self);
            exec_on_terminal(program.c_str(), argv.data(), terminal, ignored, output);
        }
        const pid_t child = fork();
        if (child == 0) {
            if (job == TerminalJob::background) {
                setpgid(0, 0);
            } else {
                setsid();
            }
            exec_on_terminal(program.c_str(), argv.data(), terminal, ignored, output);
        }
        (void)!write(report[1], &child, sizeof child);
        int status = 0;
        if (child < 0 || waitpid(child, &status, WUNTRACED) != child) {
            _exit(126);
        }
        if (WIFSTOPPED(status)) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            _exit(STOPPED);
        }
        if (WIFSIGNALED(status)) {
            signal(WTERMSIG(status), SIG_DFL);
            raise(WTERMSIG(status));
        }
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 126);
    }
    close(report[1]);
    if (run.waited > 0 && read(report[0], &run.program, sizeof run.program) != sizeof run.program) {
        run.program = -1;
    }
    close(report[0]);
    return run;
}
