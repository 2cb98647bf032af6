// POSIX behaviour: "/" alone separates folders, a full device or file system
// is reported, a program deep in folders or started by name through PATH
// still finds its own folder, and the key wait on a real terminal reads one
// raw key and leaves the terminal as it was, after a whole key or a signal.
#include "declarations_writer.h"
#include "support/run_program.h"
#include "support/test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

// AddressSanitizer's runtime reads /proc as the program starts.
#if defined(__SANITIZE_ADDRESS__)
#define NEEDS_PROC 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NEEDS_PROC 1
#endif
#endif

namespace {

TEST(PosixPaths, BackslashIsPartOfAName) {
    EXPECT_EQ(symbol_stem("/art/odd\\name.bmp"), "odd\\name");
    EXPECT_EQ(output_path_for("/tools/sub\\bmp2planes"), "/tools/code.c");
}

TEST(FullDevice, WriteFailureIsNoticed) {
    std::FILE* out = std::fopen("/dev/full", "wb");
    ASSERT_NE(out, nullptr);
    PlaneTable table;
    EXPECT_FALSE(write_declarations_and_close(out, "x", ImageSize{32, 128}, table));
}

// A small file system of its own, mounted for the test; needs root.
class FullFileSystem : public InTemporaryFolder {
  protected:
    void SetUp() override {
        InTemporaryFolder::SetUp();
        disk = folder / "disk";
        std::filesystem::create_directory(disk);
        if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0) {
            GTEST_SKIP() << "cannot mount a file system here";
        }
        mounted = true;
    }
    void TearDown() override {
        if (mounted) {
            umount(disk.c_str());
        }
        InTemporaryFolder::TearDown();
    }
    std::filesystem::path disk;
    bool mounted = false;
};

TEST_F(FullFileSystem, ReportsFailureAndKeepsEarlierCode) {
    // The program's folder is the one its path names: a link in the small
    // file system is enough, and takes no space there.
    const std::filesystem::path program = disk / "bmp2planes";
    std::filesystem::create_symlink(BMP2PLANES_PROGRAM, program);
    write_file(disk / "code.c", "earlier");
    write_file(folder / "big.bmp", make_bitmap(GreyRows(128, std::vector<std::uint8_t>(32, 0))));
    {
        // Fill the disk to its last byte.
        std::FILE* filler = std::fopen((disk / "filler").c_str(), "wb");
        ASSERT_NE(filler, nullptr);
        const std::string block(4096, 'f');
        while (std::fwrite(block.data(), 1, block.size(), filler) == block.size()) {
        }
        std::fclose(filler);
    }

    const RunResult result = run_program(
        utf8_path(program), {utf8_path(program), utf8_path(folder / "big.bmp")}, utf8_path(folder));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, "CANNOT WRITE OUTPUT");
    EXPECT_EQ(read_file(disk / "code.c"), "earlier");
    EXPECT_EQ(folder_entries(disk), (std::vector<std::string>{"bmp2planes", "code.c", "filler"}));
}

class LongPaths : public InTemporaryFolder {};

TEST_F(LongPaths, ProgramDeepInFoldersWritesBesideItself) {
    const std::filesystem::path deep = folder / std::string(200, 'd') / std::string(200, 'e');
    std::filesystem::create_directories(deep);
    const std::string program = utf8_path(deep / "bmp2planes");
    std::filesystem::copy_file(BMP2PLANES_PROGRAM, program);
    write_file(deep / "x.bmp", make_bitmap({{0, 255, 255, 255, 255, 255, 255, 255}}));

    const RunResult result =
        run_program(program, {program, utf8_path(deep / "x.bmp")}, utf8_path(folder));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read_file(deep / "code.c"),
              "unsigned char SDx[]={0x80};\r\nunsigned char SLx[]={0x80};");
}

// How a run starts the program: by name through PATH, as a shell does, or
// by its full path with some other argument 0.
struct NameCase {
    const char* name;
    std::vector<std::string> path; // folders of the test; "" is an empty entry
    const char* argument0;         // searched for on PATH when it is "bmp2planes"
    bool without_proc;
    const char* start_in;
    const char* written_in; // nullptr: nothing may be written anywhere
};

// real/ holds the program, bin/ a link to it, decoy/ a file of its name that
// is not executable; work/ is a current folder and art/ holds the image.
class StartedByName : public InTemporaryFolder, public ::testing::WithParamInterface<NameCase> {
  protected:
    void SetUp() override {
        InTemporaryFolder::SetUp();
        for (const char* name : FOLDERS) {
            std::filesystem::create_directory(folder / name);
        }
        std::filesystem::copy_file(BMP2PLANES_PROGRAM, folder / "real" / "bmp2planes");
        std::filesystem::create_symlink(folder / "real" / "bmp2planes",
                                        folder / "bin" / "bmp2planes");
        write_file(folder / "decoy" / "bmp2planes", "#!/bin/sh\n");
        write_file(folder / "art" / "x.bmp", make_bitmap({{0, 255, 255, 255, 255, 255, 255, 255}}));
    }

    // Starts the program as `c` says, without /proc in a mount namespace of
    // its own when asked; the status is 77 when that cannot be set up.
    RunResult start(const NameCase& c) {
        std::string path_variable;
        for (std::size_t i = 0; i < c.path.size(); ++i) {
            path_variable += i == 0 ? "" : ":";
            path_variable += c.path[i].empty() ? "" : utf8_path(folder / c.path[i]);
        }
        const std::string image = utf8_path(folder / "art" / "x.bmp");
        const std::string program = utf8_path(folder / "real" / "bmp2planes");
        const std::string start_in = utf8_path(folder / c.start_in);
        int output[2];
        if (pipe(output) != 0) {
            return RunResult{};
        }
        const pid_t child = fork();
        if (child == 0) {
            if (c.without_proc &&
                (unshare(CLONE_NEWNS) != 0 ||
                 mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                 mount("none", "/proc", "tmpfs", 0, nullptr) != 0)) {
                _exit(77);
            }
            const int null_fd = open("/dev/null", O_RDONLY);
            dup2(null_fd, STDIN_FILENO);
            dup2(output[1], STDOUT_FILENO);
            if (setenv("PATH", path_variable.c_str(), 1) != 0 || chdir(start_in.c_str()) != 0) {
                _exit(126);
            }
            char* const argv[] = {const_cast<char*>(c.argument0), const_cast<char*>(image.c_str()),
                                  nullptr};
            if (std::string(c.argument0) == "bmp2planes") {
                execvp(c.argument0, argv);
            } else {
                execv(program.c_str(), argv);
            }
            _exit(127);
        }
        close(output[1]);
        RunResult result;
        char buffer[256];
        ssize_t count = 0;
        while ((count = read(output[0], buffer, sizeof buffer)) > 0) {
            result.output.append(buffer, static_cast<std::size_t>(count));
        }
        close(output[0]);
        int status = 0;
        waitpid(child, &status, 0);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return result;
    }

    static constexpr const char* FOLDERS[] = {"real", "bin", "decoy", "work", "art"};
};

TEST_P(StartedByName, WritesIntoTheFolderItWasFoundIn) {
    const NameCase& c = GetParam();
#ifdef NEEDS_PROC
    if (c.without_proc) {
        GTEST_SKIP() << "the sanitizers' runtime needs /proc";
    }
#endif
    const RunResult result = start(c);
    if (result.status == 77) {
        GTEST_SKIP() << "cannot hide /proc here";
    }
    if (c.written_in != nullptr) {
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.output, "");
    } else {
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.output, "CANNOT WRITE OUTPUT");
    }
    for (const char* name : FOLDERS) {
        const bool expected = c.written_in != nullptr && std::string(name) == c.written_in;
        EXPECT_EQ(read_file(folder / name / "code.c"),
                  expected ? "unsigned char SDx[]={0x80};\r\nunsigned char SLx[]={0x80};"
                           : "<missing>")
            << name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, StartedByName,
    ::testing::Values(
        // A link keeps its own folder, although the system reports its target.
        NameCase{"link_on_path", {"decoy", "bin"}, "bmp2planes", false, "work", "bin"},
        NameCase{"on_path_without_proc", {"decoy", "real"}, "bmp2planes", true, "work", "real"},
        NameCase{"current_folder_on_path", {"decoy", ""}, "bmp2planes", true, "real", "real"},
        // Nothing on PATH by that name: the system knows where the program is.
        NameCase{"name_of_nothing", {"bin"}, "no-such-program", false, "work", "real"},
        NameCase{
            "name_of_nothing_without_proc", {"bin"}, "no-such-program", true, "work", nullptr}),
    CaseName());

// Reads what the program writes to the terminal, waiting up to `milliseconds`
// for it to begin.
std::string read_terminal(int master, int milliseconds) {
    std::string text;
    char buffer[256];
    pollfd ready{master, POLLIN, 0};
    for (int wait = milliseconds; poll(&ready, 1, wait) > 0; wait = 50) {
        const ssize_t count = read(master, buffer, sizeof buffer);
        if (count <= 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(count));
    }
    return text;
}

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

// What ends the wait: bytes typed on the terminal, or a signal from outside.
struct EndOfWait {
    const char* name;
    std::string keys;
    int signal_number;
};

// The program on a pseudo-terminal of its own, as in a terminal window; the
// missing image makes it print a message and wait.
class OnTerminal : public InTemporaryFolder, public ::testing::WithParamInterface<EndOfWait> {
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

        const std::string missing = utf8_path(folder / "missing.bmp");
        child = fork();
        if (child == 0) {
            setsid();
            dup2(slave, STDIN_FILENO);
            dup2(slave, STDOUT_FILENO);
            execl(BMP2PLANES_PROGRAM, BMP2PLANES_PROGRAM, missing.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    void TearDown() override {
        if (child > 0 && waitpid(child, &status, WNOHANG) == 0) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
        }
        close(slave);
        close(master);
        InTemporaryFolder::TearDown();
    }

    bool in_raw_mode() const {
        termios now{};
        return tcgetattr(slave, &now) == 0 && (now.c_lflag & ICANON) == 0;
    }

    int master = -1;
    int slave = -1;
    termios before{};
    pid_t child = -1;
    int status = 0;
};

TEST_P(OnTerminal, WaitEndsAndLeavesTheTerminalAsItWas) {
    const EndOfWait& end = GetParam();
    ASSERT_EQ(read_terminal(master, 5000), "CANNOT OPEN IMAGE");
    ASSERT_TRUE(eventually([this] { return in_raw_mode(); })) << "no raw read began";
    EXPECT_EQ(waitpid(child, &status, WNOHANG), 0) << "ended without waiting for a key";

    if (end.signal_number == 0) {
        // All of a key's bytes at once, as a terminal sends them.
        ASSERT_EQ(write(master, end.keys.data(), end.keys.size()),
                  static_cast<ssize_t>(end.keys.size()));
    } else {
        ASSERT_EQ(kill(child, end.signal_number), 0);
    }
    ASSERT_TRUE(eventually([this] { return waitpid(child, &status, WNOHANG) == child; }))
        << "the wait did not end";
    if (end.signal_number == 0) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    } else {
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == end.signal_number) << status;
    }
    EXPECT_EQ(read_terminal(master, 100), "") << "echoed";

    termios after{};
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
    EXPECT_EQ(after.c_cc[VTIME], before.c_cc[VTIME]);

    // The shell reads next: it must get the Enter typed now, and nothing the
    // program left unread.
    ASSERT_EQ(write(master, "\n", 1), 1);
    pollfd ready{slave, POLLIN, 0};
    ASSERT_EQ(poll(&ready, 1, 1000), 1);
    char left[64];
    const ssize_t count = read(slave, left, sizeof left);
    EXPECT_EQ(std::string(left, static_cast<std::size_t>(std::max<ssize_t>(count, 0))), "\n");
}

INSTANTIATE_TEST_SUITE_P(Ends, OnTerminal,
                         ::testing::Values(EndOfWait{"arrow_key", "\x1b[A", 0},
                                           EndOfWait{"letter_of_two_bytes", "\xc3\xa9", 0},
                                           EndOfWait{"termination", "", SIGTERM},
                                           EndOfWait{"hang_up", "", SIGHUP}),
                         CaseName());

} // namespace
