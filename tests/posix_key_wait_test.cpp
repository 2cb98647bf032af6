// The key wait on POSIX: one raw key on a terminal in its foreground, and no wait elsewhere.
// On a pseudo-terminal that is its controlling terminal, in its foreground
// as a shell runs a command: a one-byte and a multi-byte key, Ctrl-C,
// Ctrl-\, Ctrl-S and Ctrl-Q as keys, and each signal whose default action
// ends a program, after which the terminal's settings are as before and the
// exit is by that signal; an ignored SIGHUP, SIGWINCH, SIGCHLD, SIGURG and
// SIGCONT leave the wait to a key. A background job, a session of its own
// and output into a file or a pipe end at once and read nothing. Stopped
// and continued after the shell put the terminal back in line mode, the
// wait takes its raw settings again; on a non-blocking terminal it sleeps
// until the key and leaves the flag set; the image is closed during it.
#include "support/emulation.h"
#include "support/run_program.h"
#include "support/test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

// Polls every 10 ms for up to five seconds.
template <class Condition> bool eventually(Condition condition) {
    for (int i = 0; i < 500; ++i) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// All that is ready on `fd`, waiting up to `milliseconds` for it to begin.
std::string read_ready(int fd, int milliseconds) {
    std::string text;
    char buffer[256];
    pollfd ready{fd, POLLIN, 0};
    for (int wait = milliseconds; poll(&ready, 1, wait) > 0; wait = 50) {
        const ssize_t count = read(fd, buffer, sizeof buffer);
        if (count <= 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(count));
    }
    return text;
}

// The state letter of a process, as /proc/PID/stat gives it: 'S' asleep,
// 'R' running, 'T' stopped.
char process_state(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t end_of_name = line.rfind(')');
    return end_of_name == std::string::npos || end_of_name + 2 >= line.size()
               ? '?'
               : line[end_of_name + 2];
}

// What ends the wait: bytes typed on the terminal, or a signal from outside.
// A signal followed by keys must leave the wait to those keys.
struct EndOfWait {
    const char* name;
    std::string keys;
    int signal_number;
    bool ignored_by_caller;
};

std::vector<EndOfWait> ends_of_wait() {
    std::vector<EndOfWait> ends = {
        {"letter", "a", 0, false},
        {"arrow_key", "\x1b[A", 0, false},
        {"letter_of_two_bytes", "\xc3\xa9", 0, false},
        // Keys, as on the Windows console: the terminal does not turn them
        // into signals during the wait.
        {"ctrl_c", "\x03", 0, false},
        {"ctrl_backslash", "\x1c", 0, false},
        // Nor into a pause or a resumption of output.
        {"ctrl_s", "\x13", 0, false},
        {"ctrl_q", "\x11", 0, false},
        // As under nohup.
        {"ignored_hang_up", "a", SIGHUP, true},
        // A window resized, a child ended, urgent data, a stopped job resumed:
        // none of these ends a program by default.
        {"window_resized", "a", SIGWINCH, false},
        {"child_ended", "a", SIGCHLD, false},
        {"urgent_data", "a", SIGURG, false},
        {"continued", "a", SIGCONT, false},
    };
    // Every signal whose default action ends a program, as the system's
    // signal list gives them, SIGKILL aside.
    const std::pair<const char*, int> ending[] = {
        {"SIGHUP", SIGHUP},
        {"SIGINT", SIGINT},
        {"SIGQUIT", SIGQUIT},
        {"SIGILL", SIGILL},
        {"SIGTRAP", SIGTRAP},
        {"SIGABRT", SIGABRT},
        {"SIGBUS", SIGBUS},
        {"SIGFPE", SIGFPE},
        {"SIGUSR1", SIGUSR1},
        {"SIGSEGV", SIGSEGV},
        {"SIGUSR2", SIGUSR2},
        {"SIGPIPE", SIGPIPE},
        {"SIGALRM", SIGALRM},
        {"SIGTERM", SIGTERM},
        {"SIGXCPU", SIGXCPU},
        {"SIGXFSZ", SIGXFSZ},
        {"SIGVTALRM", SIGVTALRM},
        {"SIGPROF", SIGPROF},
        {"SIGSYS", SIGSYS},
#if defined(__linux__)
        {"SIGSTKFLT", SIGSTKFLT},
        {"SIGIO", SIGIO},
        {"SIGPWR", SIGPWR},
        {"SIGRTMIN", SIGRTMIN},
        {"SIGRTMAX", SIGRTMAX},
#else
        {"SIGEMT", SIGEMT},
#endif
    };
    for (const auto& [name, number] : ending) {
        ends.push_back({name, "", number, false});
    }
    return ends;
}

// A pseudo-terminal of the test's own, as a terminal window gives its shell.
class PseudoTerminal : public InTemporaryFolder {
  protected:
    void SetUp() override {
        InTemporaryFolder::SetUp();
        master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        slave = open(ptsname(master), O_RDWR | O_NOCTTY);
        ASSERT_GE(slave, 0);
        ASSERT_EQ(tcgetattr(slave, &before), 0);
    }
    void TearDown() override {
        if (run.waited > 0 && waitpid(run.waited, &status, WNOHANG) == 0) {
            // A pid of -1 would reach every process the test may signal.
            if (run.program > 0) {
                kill(run.program, SIGKILL);
            }
            kill(run.waited, SIGKILL);
            waitpid(run.waited, &status, 0);
        }
        close(slave);
        close(master);
        InTemporaryFolder::TearDown();
    }

    // The program, on this terminal, with an image that is missing: it
    // prints a message, then may wait.
    void start(TerminalJob job, int ignored = 0) {
        ASSERT_NO_FATAL_FAILURE(
            start_program(BMP2PLANES_PROGRAM, utf8_path(folder / "missing.bmp"), job, ignored));
    }

    void start_program(const std::string& program, const std::string& image, TerminalJob job,
                       int ignored = 0) {
        run = start_on_terminal(program, {program, image}, slave, job, ignored);
        ASSERT_GT(run.waited, 0);
        ASSERT_GT(run.program, 0);
    }

    bool in_raw_mode() const {
        termios now{};
        return tcgetattr(slave, &now) == 0 && (now.c_lflag & ICANON) == 0;
    }

    bool ended() {
        return waitpid(run.waited, &status, WNOHANG) == run.waited;
    }

    // The terminal's settings are those from before the run, and the shell,
    // reading next, gets the line typed now and nothing the program left.
    void expect_terminal_as_it_was() {
        termios after{};
        ASSERT_EQ(tcgetattr(slave, &after), 0);
        EXPECT_EQ(after.c_lflag, before.c_lflag);
        EXPECT_EQ(after.c_iflag, before.c_iflag);
        EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
        EXPECT_EQ(after.c_cc[VTIME], before.c_cc[VTIME]);

        ASSERT_EQ(write(master, "ls\n", 3), 3);
        pollfd ready{slave, POLLIN, 0};
        ASSERT_EQ(poll(&ready, 1, 1000), 1);
        char left[64];
        const ssize_t count = read(slave, left, sizeof left);
        EXPECT_EQ(std::string(left, static_cast<std::size_t>(std::max<ssize_t>(count, 0))), "ls\n");
    }

    int master = -1;
    int slave = -1;
    termios before{};
    TerminalJobRun run;
    int status = 0;
};

// In the foreground, as a shell runs a command.
class OnTerminal : public PseudoTerminal, public ::testing::WithParamInterface<EndOfWait> {};

TEST_P(OnTerminal, WaitEndsAndLeavesTheTerminalAsItWas) {
    const EndOfWait& end = GetParam();
    if (std::string(end.name) == "SIGRTMAX" && under_emulation()) {
        GTEST_SKIP() << "qemu-user cannot send signals 63 and 64: its own kill fails with EINVAL";
    }
    ASSERT_NO_FATAL_FAILURE(
        start(TerminalJob::foreground, end.ignored_by_caller ? end.signal_number : 0));
    ASSERT_EQ(read_ready(master, 5000), "CANNOT OPEN IMAGE");
    ASSERT_TRUE(eventually([this] { return in_raw_mode(); })) << "no raw read began";
    EXPECT_FALSE(ended()) << "ended without waiting for a key";

    if (end.signal_number != 0) {
        ASSERT_EQ(kill(run.program, end.signal_number), 0);
    }
    if (end.signal_number != 0 && !end.keys.empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(ended()) << "ended by a signal that does not end it";
        EXPECT_TRUE(in_raw_mode()) << "the wait did not go on";
    }
    if (!end.keys.empty()) {
        // All of a key's bytes at once, as a terminal sends them.
        ASSERT_EQ(write(master, end.keys.data(), end.keys.size()),
                  static_cast<ssize_t>(end.keys.size()));
    }
    ASSERT_TRUE(eventually([this] { return ended(); })) << "the wait did not end";
    if (end.keys.empty()) {
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == end.signal_number) << status;
    } else {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    }
    EXPECT_EQ(read_ready(master, 100), "") << "echoed";
    expect_terminal_as_it_was();
}

INSTANTIATE_TEST_SUITE_P(Ends, OnTerminal, ::testing::ValuesIn(ends_of_wait()), CaseName());

// A write that failed leaves the signals as they were: the default action of
// SIGXFSZ still ends the wait.
class AfterAFailedWrite : public PseudoTerminal {};

TEST_F(AfterAFailedWrite, FileSizeSignalStillEndsTheWait) {
    const std::string program = utf8_path(folder / "bmp2planes");
    std::filesystem::copy_file(BMP2PLANES_PROGRAM, program);
    write_file(folder / "x.bmp", one_row_bitmap());
    write_file(folder / "code.c", "earlier");
    ASSERT_EQ(chmod((folder / "code.c").c_str(), 0444), 0);

    ASSERT_NO_FATAL_FAILURE(
        start_program(program, utf8_path(folder / "x.bmp"), TerminalJob::foreground));
    ASSERT_EQ(read_ready(master, 5000), "CANNOT WRITE OUTPUT");
    ASSERT_TRUE(eventually([this] { return in_raw_mode(); })) << "no raw read began";
    ASSERT_EQ(kill(run.program, SIGXFSZ), 0);
    ASSERT_TRUE(eventually([this] { return ended(); })) << "the signal was ignored";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
    expect_terminal_as_it_was();
}

// Where nobody is looking, the run ends at once with its message and status,
// as with a pipe: a background job is never stopped for changing the
// terminal, and a run under setsid takes none of the shell's input.
class AwayFromTheForeground : public PseudoTerminal,
                              public ::testing::WithParamInterface<TerminalJob> {};

TEST_P(AwayFromTheForeground, EndsAtOnceAndTakesNoInput) {
    ASSERT_NO_FATAL_FAILURE(start(GetParam()));
    ASSERT_EQ(read_ready(master, 5000), "CANNOT OPEN IMAGE");
    ASSERT_TRUE(eventually([this] { return ended(); })) << "waited for a key";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    expect_terminal_as_it_was();
}

INSTANTIATE_TEST_SUITE_P(Jobs, AwayFromTheForeground,
                         ::testing::Values(TerminalJob::background, TerminalJob::own_session),
                         [](const ::testing::TestParamInfo<TerminalJob>& job) {
                             return job.param == TerminalJob::background ? "background_job"
                                                                         : "own_session";
                         });

// A pseudo-terminal of the test's own, with the program run on it in the
// foreground, as a shell runs a command.
class KeyWait : public PseudoTerminal {
  protected:
    void start(const std::string& image, int output = -1) {
        run = start_on_terminal(BMP2PLANES_PROGRAM, {BMP2PLANES_PROGRAM, image}, slave,
                                TerminalJob::foreground, 0, output);
        ASSERT_GT(run.waited, 0);
    }

    // Started with a missing image, the message shown and the raw read begun.
    void start_waiting() {
        ASSERT_NO_FATAL_FAILURE(start(utf8_path(folder / "missing.bmp")));
        ASSERT_EQ(read_ready(master, 5000), "CANNOT OPEN IMAGE");
        ASSERT_TRUE(eventually([this] { return in_raw_mode(); })) << "no raw read began";
    }

    bool in_raw_mode() const {
        termios now{};
        return tcgetattr(slave, &now) == 0 && (now.c_lflag & ICANON) == 0;
    }

    bool ended() {
        return waitpid(run.waited, &status, WNOHANG) == run.waited;
    }

    void type(const std::string& keys) {
        ASSERT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    // Ended by the key with the message's status, the terminal's settings
    // as before, and the next line typed left whole for the shell.
    void expect_ended_by_key_and_terminal_as_it_was() {
        ASSERT_TRUE(eventually([this] { return ended(); })) << "the wait did not end";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        EXPECT_EQ(read_ready(master, 100), "") << "echoed";
        termios after{};
        ASSERT_EQ(tcgetattr(slave, &after), 0);
        EXPECT_EQ(after.c_lflag, before.c_lflag);
        EXPECT_EQ(after.c_iflag, before.c_iflag);
        EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
        ASSERT_NO_FATAL_FAILURE(type("ls\n"));
        EXPECT_EQ(read_ready(slave, 1000), "ls\n");
    }
};

// Output into a file, or a pipe as `out=$(...)` and `| less` give it: the
// message goes there, and nobody on the terminal would know to press a key.
struct UnseenOutput {
    const char* name;
    bool into_file;
};

class WithOutputElsewhere : public KeyWait, public ::testing::WithParamInterface<UnseenOutput> {};

TEST_P(WithOutputElsewhere, EndsAtOnceWithTheMessageThere) {
    int output = -1;
    int reader = -1;
    if (GetParam().into_file) {
        output = open((folder / "out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    } else {
        int ends[2];
        ASSERT_TRUE(close_on_exec_pipe(ends));
        reader = ends[0];
        output = ends[1];
    }
    ASSERT_GE(output, 0);
    ASSERT_NO_FATAL_FAILURE(start(utf8_path(folder / "missing.bmp"), output));
    close(output);

    ASSERT_TRUE(eventually([this] { return ended(); })) << "waited for a key";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    if (GetParam().into_file) {
        EXPECT_EQ(read_file(folder / "out.txt"), "CANNOT OPEN IMAGE");
    } else {
        EXPECT_EQ(read_ready(reader, 1000), "CANNOT OPEN IMAGE");
        close(reader);
    }
    EXPECT_EQ(read_ready(master, 100), "") << "wrote to the terminal";
    ASSERT_NO_FATAL_FAILURE(type("ls\n"));
    EXPECT_EQ(read_ready(slave, 1000), "ls\n") << "took the shell's input";
}

INSTANTIATE_TEST_SUITE_P(Outputs, WithOutputElsewhere,
                         ::testing::Values(UnseenOutput{"file", true}, UnseenOutput{"pipe", false}),
                         CaseName());

// Stopped from outside during the wait, then continued by fg: the shell has
// put its own settings back meanwhile, yet one key without Enter still ends
// the wait, Ctrl-C as a key among them.
struct KeyAfterStop {
    const char* name;
    std::string key;
};

class StoppedAndContinued : public KeyWait, public ::testing::WithParamInterface<KeyAfterStop> {};

TEST_P(StoppedAndContinued, OneKeyStillEndsTheWait) {
    ASSERT_NO_FATAL_FAILURE(start_waiting());
    ASSERT_EQ(kill(run.program, SIGSTOP), 0);
    ASSERT_TRUE(eventually([this] { return process_state(run.program) == 'T'; }));
    // What a shell does when its job stops: its own line mode, echo and signals.
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &before), 0);
    ASSERT_EQ(kill(run.program, SIGCONT), 0);

    ASSERT_TRUE(eventually([this] { return in_raw_mode(); })) << "the wait's settings not back";
    EXPECT_FALSE(ended());
    ASSERT_NO_FATAL_FAILURE(type(GetParam().key));
    expect_ended_by_key_and_terminal_as_it_was();
}

INSTANTIATE_TEST_SUITE_P(Keys, StoppedAndContinued,
                         ::testing::Values(KeyAfterStop{"letter", "x"},
                                           KeyAfterStop{"ctrl_c", "\x03"}),
                         CaseName());

// Another program left the terminal non-blocking: the wait still sleeps
// until a key, and leaves the flag as it found it.
TEST_F(KeyWait, WaitsAsleepOnANonBlockingTerminal) {
    const int flags = fcntl(slave, F_GETFL);
    ASSERT_EQ(fcntl(slave, F_SETFL, flags | O_NONBLOCK), 0);
    ASSERT_NO_FATAL_FAILURE(start_waiting());

    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_FALSE(ended()) << "ended without waiting for a key";
    // A loop on a read that fails at once would be running, not asleep.
    EXPECT_TRUE(eventually([this] { return process_state(run.program) == 'S'; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(process_state(run.program), 'S');
    ASSERT_NO_FATAL_FAILURE(type("a"));
    expect_ended_by_key_and_terminal_as_it_was();
    EXPECT_NE(fcntl(slave, F_GETFL) & O_NONBLOCK, 0) << "the terminal's flag was changed";
}

// A named pipe's writer, or an editor saving the image, must not be kept
// waiting on the key: the image is closed before the wait begins.
TEST_F(KeyWait, ImageIsClosedDuringTheWait) {
    const std::filesystem::path image = folder / "bad.bmp";
    write_file(image, "not a bitmap");
    ASSERT_NO_FATAL_FAILURE(start(utf8_path(image)));
    ASSERT_EQ(read_ready(master, 5000), "NOT A BITMAP");
    ASSERT_TRUE(eventually([this] { return in_raw_mode(); })) << "no raw read began";

    const std::filesystem::path open_files = "/proc/" + std::to_string(run.program) + "/fd";
    std::vector<std::string> held;
    for (const auto& entry : std::filesystem::directory_iterator(open_files)) {
        std::error_code ignored;
        held.push_back(std::filesystem::read_symlink(entry.path(), ignored).string());
    }
    EXPECT_FALSE(held.empty()) << "no open files seen";
    EXPECT_EQ(std::count(held.begin(), held.end(), image.string()), 0) << "the image is open";
    ASSERT_NO_FATAL_FAILURE(type("a"));
    expect_ended_by_key_and_terminal_as_it_was();
}

} // namespace
