// The Linux key wait as a shell meets it: output nobody reads, a stop and fg,
// a non-blocking terminal, and the image closed before the wait.
#include "support/run_program.h"
#include "support/test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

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

// A pseudo-terminal of the test's own, with the program run on it in the
// foreground, as a shell runs a command.
class KeyWait : public InTemporaryFolder {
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
            kill(run.waited, SIGKILL);
            waitpid(run.waited, &status, 0);
        }
        close(slave);
        close(master);
        InTemporaryFolder::TearDown();
    }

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

    int master = -1;
    int slave = -1;
    termios before{};
    TerminalJobRun run;
    int status = 0;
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
        ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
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
