// POSIX behaviour: "/" alone separates folders, a read error on the image,
// a full device or file system and the file-size limit are reported, a
// program deep in folders or started by name through PATH still finds its
// own folder, and the key wait on a real terminal, in its foreground, reads
// one raw key and leaves the terminal as it was, after a whole key or a
// signal, while a background job or a run in a session of its own does not
// wait. code.c is replaced by a rename that keeps its permissions and its
// access list: a protected one stays, a link named code.c is not written
// through, and a run killed at any system call leaves code.c whole.
#include "bitmap_reader.h"
#include "declarations_writer.h"
#include "support/cannot_run_here.h"
#include "support/run_program.h"
#include "support/test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <utility>

// AddressSanitizer's runtime reads /proc as the program starts.
#if defined(__SANITIZE_ADDRESS__)
#define NEEDS_PROC 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NEEDS_PROC 1
#endif
#endif
#ifdef NEEDS_PROC
constexpr bool PROGRAM_NEEDS_PROC = true;
#else
constexpr bool PROGRAM_NEEDS_PROC = false;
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
    EXPECT_FALSE(write_text(out, declarations_text("x", ImageSize{32, 128}, table)));
    (void)std::fclose(out);
}

// A small file system of its own, mounted for the test; needs root.
class FullFileSystem : public InTemporaryFolder {
  protected:
    void SetUp() override {
        InTemporaryFolder::SetUp();
        disk = folder / "disk";
        std::filesystem::create_directory(disk);
        if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0) {
            CANNOT_RUN_HERE("the right to mount a file system");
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

class FileSizeLimit : public InTemporaryFolder {};

// Under ulimit -f 1 the text of a 32 x 128 sprite is too long to write.
TEST_F(FileSizeLimit, ReportsFailureAndKeepsEarlierCode) {
    const std::string program = utf8_path(folder / "bmp2planes");
    std::filesystem::copy_file(BMP2PLANES_PROGRAM, program);
    write_file(folder / "code.c", "earlier");
    write_file(folder / "big.bmp", make_bitmap(GreyRows(128, std::vector<std::uint8_t>(32, 0))));

    const RunResult result = run_program(
        "/bin/sh", {"sh", "-c", "ulimit -f 1 && exec \"$0\" big.bmp", program}, utf8_path(folder));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, "CANNOT WRITE OUTPUT");
    EXPECT_EQ(read_file(folder / "code.c"), "earlier");
    EXPECT_EQ(folder_entries(folder),
              (std::vector<std::string>{"big.bmp", "bmp2planes", "code.c"}));
}

class LongPaths : public InTemporaryFolder {
  protected:
    // A copy of the program, and x.bmp beside it, in folders whose path is
    // longer than a first guess of a path's length.
    std::string program_deep_in_folders() {
        deep = folder / std::string(200, 'd') / std::string(200, 'e');
        std::filesystem::create_directories(deep);
        const std::string program = utf8_path(deep / "bmp2planes");
        std::filesystem::copy_file(BMP2PLANES_PROGRAM, program);
        write_file(deep / "x.bmp", one_row_bitmap());
        return program;
    }

    std::filesystem::path deep;
};

TEST_F(LongPaths, ProgramDeepInFoldersWritesBesideItself) {
    const std::string program = program_deep_in_folders();

    const RunResult result =
        run_program(program, {program, utf8_path(deep / "x.bmp")}, utf8_path(folder));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read_file(deep / "code.c"), one_row_code("x"));
}

// Started by a name that PATH does not find, the program asks the system
// for its path, which is longer than a first guess of its length.
TEST_F(LongPaths, ProgramDeepInFoldersStartedByAnUnknownName) {
    const std::string program = program_deep_in_folders();

    const RunResult result =
        run_program("/bin/bash", {"bash", "-c", "exec -a no-such-program \"$0\" x.bmp", program},
                    utf8_path(deep));
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read_file(deep / "code.c"), one_row_code("x"));
}

// An image that only streams in, as from a pipe, reads like a file: the
// reader never goes back, and a read that comes up short is the file's end.
struct StreamCase {
    const char* name;
    const char* script; // run by bash in the image's folder, with $0 the program
    std::string bytes;
    const char* output;
    std::string code; // "<missing>": none written
};

// 32 x 128, bigger than a stream's buffer, top row first: its top row holds
// one black pixel at the left end.
std::string tall_bitmap() {
    GreyRows rows(128, std::vector<std::uint8_t>(32, 255));
    rows[0][0] = 0;
    return make_bitmap(rows);
}

std::string tall_code(const std::string& stem) {
    const std::string elements = "0x80000000," + repeated("0x00000000", 127);
    return expected_code("unsigned long", stem, elements, elements);
}

std::vector<StreamCase> stream_cases() {
    const std::string tall = tall_bitmap();
    return {
        {"standard_input_from_pipe", "cat image.bmp | \"$0\" /dev/stdin", tall, "",
         tall_code("stdin")},
        {"named_pipe", "mkfifo sprite.bmp && { cat image.bmp >sprite.bmp & } && \"$0\" sprite.bmp",
         tall, "", tall_code("sprite")},
        {"pipe_ends_inside_pixels", "cat image.bmp | \"$0\" /dev/stdin",
         tall.substr(0, tall.size() - 1), "WEIRD COLOR", "<missing>"},
        // It opens as a file; its first read, at address 0, fails.
        {"read_fails_after_opening", "\"$0\" /proc/self/mem", tall, "CANNOT OPEN IMAGE",
         "<missing>"},
    };
}

class FromStream : public InTemporaryFolder, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(FromStream, ReadsLikeAFile) {
    const std::string program = utf8_path(folder / "bmp2planes");
    std::filesystem::copy_file(BMP2PLANES_PROGRAM, program);
    write_file(folder / "image.bmp", GetParam().bytes);

    const RunResult result =
        run_program("/bin/bash", {"bash", "-c", GetParam().script, program}, utf8_path(folder));
    EXPECT_FALSE(result.timed_out) << "timed out: the run and all it started were ended";
    EXPECT_EQ(result.output, GetParam().output);
    EXPECT_EQ(read_file(folder / "code.c"), GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(Images, FromStream, ::testing::ValuesIn(stream_cases()), CaseName());

// A stream whose reads fail once `fail_at` bytes of `bytes` are read, as a
// device with a bad sector does.
struct FailingSource {
    std::string bytes;
    std::size_t fail_at;
    std::size_t at = 0;
};

ssize_t read_until_failure(void* cookie, char* buffer, std::size_t size) {
    FailingSource& source = *static_cast<FailingSource*>(cookie);
    if (source.at == source.fail_at) {
        errno = EIO;
        return -1;
    }
    const std::size_t count = std::min(size, source.fail_at - source.at);
    std::copy_n(source.bytes.data() + source.at, count, buffer);
    source.at += count;
    return static_cast<ssize_t>(count);
}

struct FailureCase {
    const char* name;
    std::size_t fail_at;
};

class ReadFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ReadFailure, IsCannotOpenWhateverCameBefore) {
    FailingSource source{arrow_bitmap(), GetParam().fail_at};
    ASSERT_GT(source.bytes.size(), source.fail_at);
    std::FILE* image = fopencookie(&source, "rb", {read_until_failure, nullptr, nullptr, nullptr});
    ASSERT_NE(image, nullptr);
    ImageSize size;
    PlaneTable table;
    EXPECT_EQ(read_bitmap_stream(image, size, table), ReadOutcome::cannot_open);
    std::fclose(image);
}

INSTANTIATE_TEST_SUITE_P(Streams, ReadFailure,
                         ::testing::Values(FailureCase{"first_read", 0},
                                           FailureCase{"inside_the_header", 30},
                                           FailureCase{"after_the_header", PIXEL_DATA_OFFSET},
                                           FailureCase{"inside_the_pixels", PIXEL_DATA_OFFSET + 4}),
                         CaseName());

// A shell starts the program by name, as PATH or its own table of programs
// finds it, or by its full path under some other name (exec -a).
struct NameCase {
    const char* name;
    const char* script; // run by bash in start_in, with $0 the test's folder
    bool without_proc;
    const char* start_in;
    const char* written_in; // nullptr: nothing may be written anywhere
};

std::vector<NameCase> name_cases() {
    std::vector<NameCase> cases = {
        // A link keeps its own folder, although the system reports its target.
        {"link_on_path", "PATH=\"$0/decoy:$0/bin\"; bmp2planes \"$0/art/x.bmp\"", false, "work",
         "bin"},
        {"link_in_a_middle_entry", "PATH=\"$0/decoy:$0/bin:$0/work\"; bmp2planes \"$0/art/x.bmp\"",
         false, "work", "bin"},
        // Entries written with a ~ that no shell expanded, as bash reads them.
        {"link_in_a_tilde_entry",
         "HOME=\"$0\"; PATH=\"~/decoy:~/bin\"; bmp2planes \"$0/art/x.bmp\"", false, "work", "bin"},
        {"link_in_a_bare_tilde_entry", "HOME=\"$0/bin\"; PATH=\"~\"; bmp2planes \"$0/art/x.bmp\"",
         false, "work", "bin"},
        // An empty HOME makes the entry empty: the current folder.
        {"link_in_a_tilde_entry_with_home_empty", "HOME=; PATH=\"~\"; bmp2planes \"$0/art/x.bmp\"",
         false, "bin", "bin"},
        // With HOME unset, ~ is a folder of that name in the current folder.
        {"tilde_entry_with_home_unset",
         "mkdir \"~\" && ln -s \"$0/real/bmp2planes\" \"~/bmp2planes\" && unset HOME && "
         "PATH=\"~\" && exec -a bmp2planes \"$0/real/bmp2planes\" \"$0/art/x.bmp\"",
         false, "work", "work/~"},
        // ~bin is the home of the user named bin, not $HOME followed by "bin".
        {"another_users_tilde_entry",
         "HOME=\"$0/\"; PATH=\"~bin:$0/real\"; bmp2planes \"$0/art/x.bmp\"", false, "work", "real"},
        // A folder of the program's name is no program.
        {"folder_of_its_name_earlier_on_path",
         "PATH=\"$0/named:$0/bin\"; bmp2planes \"$0/art/x.bmp\"", false, "work", "bin"},
        // With standard input closed, code.c's temporary file gets descriptor 0.
        {"standard_input_closed", "\"$0/real/bmp2planes\" \"$0/art/x.bmp\" <&-", false, "work",
         "real"},
        // Another copy that PATH finds first is not the program that runs.
        {"another_copy_earlier_on_path",
         "PATH=\"$0/other:$0/real\"; exec -a bmp2planes \"$0/real/bmp2planes\" \"$0/art/x.bmp\"",
         false, "work", "real"},
        // bash runs the copy its table remembers, which PATH no longer finds first.
        {"copy_from_the_shells_table",
         "PATH=\"$0/other:$0/real\"; hash -p \"$0/real/bmp2planes\" bmp2planes; "
         "bmp2planes \"$0/art/x.bmp\"",
         false, "work", "real"},
        {"on_path_without_proc", "PATH=\"$0/decoy:$0/real\"; bmp2planes \"$0/art/x.bmp\"", true,
         "work", "real"},
        // An empty entry is the current folder.
        {"current_folder_on_path", "PATH=\"$0/decoy:\"; bmp2planes \"$0/art/x.bmp\"", true, "real",
         "real"},
        // Nothing on PATH by that name: the system knows where the program is.
        {"name_of_nothing",
         "PATH=\"$0/bin\"; exec -a no-such-program \"$0/real/bmp2planes\" \"$0/art/x.bmp\"", false,
         "work", "real"},
        {"name_of_nothing_without_proc",
         "PATH=\"$0/bin\"; exec -a no-such-program \"$0/real/bmp2planes\" \"$0/art/x.bmp\"", true,
         "work", nullptr},
    };
    if (PROGRAM_NEEDS_PROC) {
        // A sanitized program cannot start without /proc: those runs are
        // left out of a sanitized build.
        cases.erase(std::remove_if(cases.begin(), cases.end(),
                                   [](const NameCase& c) { return c.without_proc; }),
                    cases.end());
    }
    return cases;
}

// real/ holds the program, other/ another copy, bin/ a link to the program,
// decoy/ a file of its name that is not executable, named/ a folder of its
// name; work/ is a current folder and art/ holds the image.
class StartedByName : public InTemporaryFolder, public ::testing::WithParamInterface<NameCase> {
  protected:
    void SetUp() override {
        InTemporaryFolder::SetUp();
        for (const char* name : FOLDERS) {
            std::filesystem::create_directory(folder / name);
        }
        std::filesystem::copy_file(BMP2PLANES_PROGRAM, folder / "real" / "bmp2planes");
        std::filesystem::copy_file(BMP2PLANES_PROGRAM, folder / "other" / "bmp2planes");
        std::filesystem::create_symlink(folder / "real" / "bmp2planes",
                                        folder / "bin" / "bmp2planes");
        write_file(folder / "decoy" / "bmp2planes", "#!/bin/sh\n");
        write_file(folder / "art" / "x.bmp", one_row_bitmap());
        std::filesystem::create_directory(folder / "named" / "bmp2planes");
    }

    static constexpr const char* FOLDERS[] = {"real", "other", "bin",  "decoy",
                                              "work", "art",   "named"};
};

TEST_P(StartedByName, WritesIntoTheFolderItWasFoundIn) {
    const NameCase& c = GetParam();
    const std::vector<std::string> arguments{"bash", "-c", c.script, utf8_path(folder)};
    const std::string start_in = utf8_path(folder / c.start_in);
    const RunResult result = c.without_proc
                                 ? run_program_without_proc("/bin/bash", arguments, start_in)
                                 : run_program("/bin/bash", arguments, start_in);
    if (result.not_started == "hiding /proc") {
        CANNOT_RUN_HERE("the right to hide /proc in a mount namespace");
    }
    ASSERT_EQ(result.not_started, "");
    EXPECT_FALSE(result.timed_out);
    if (c.written_in != nullptr) {
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.output, "");
    } else {
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.output, "CANNOT WRITE OUTPUT");
    }
    for (const char* name : FOLDERS) {
        if (c.written_in == nullptr || std::string(name) != c.written_in) {
            EXPECT_EQ(read_file(folder / name / "code.c"), "<missing>") << name;
        }
    }
    if (c.written_in != nullptr) {
        EXPECT_EQ(read_file(folder / c.written_in / "code.c"), one_row_code("x"));
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, StartedByName, ::testing::ValuesIn(name_cases()), CaseName());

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
    // Every signal whose default action ends a program, as signal(7) lists
    // them, SIGKILL aside.
    const std::pair<const char*, int> ending[] = {
        {"SIGHUP", SIGHUP},   {"SIGINT", SIGINT},     {"SIGQUIT", SIGQUIT},
        {"SIGILL", SIGILL},   {"SIGTRAP", SIGTRAP},   {"SIGABRT", SIGABRT},
        {"SIGBUS", SIGBUS},   {"SIGFPE", SIGFPE},     {"SIGUSR1", SIGUSR1},
        {"SIGSEGV", SIGSEGV}, {"SIGUSR2", SIGUSR2},   {"SIGPIPE", SIGPIPE},
        {"SIGALRM", SIGALRM}, {"SIGTERM", SIGTERM},   {"SIGSTKFLT", SIGSTKFLT},
        {"SIGXCPU", SIGXCPU}, {"SIGXFSZ", SIGXFSZ},   {"SIGVTALRM", SIGVTALRM},
        {"SIGPROF", SIGPROF}, {"SIGIO", SIGIO},       {"SIGPWR", SIGPWR},
        {"SIGSYS", SIGSYS},   {"SIGRTMIN", SIGRTMIN}, {"SIGRTMAX", SIGRTMAX},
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
    ASSERT_NO_FATAL_FAILURE(
        start(TerminalJob::foreground, end.ignored_by_caller ? end.signal_number : 0));
    ASSERT_EQ(read_terminal(master, 5000), "CANNOT OPEN IMAGE");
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
    EXPECT_EQ(read_terminal(master, 100), "") << "echoed";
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
    ASSERT_EQ(read_terminal(master, 5000), "CANNOT WRITE OUTPUT");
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
    ASSERT_EQ(read_terminal(master, 5000), "CANNOT OPEN IMAGE");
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

// The permission bits of a file, or -1 when it is missing.
int mode_of(const std::filesystem::path& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0 ? static_cast<int>(status.st_mode & 07777) : -1;
}

// Runs the program beside itself on x.bmp under the umask given, as a shell
// sets it.
RunResult run_under_umask(const std::filesystem::path& folder, const char* mask) {
    const std::string program = utf8_path(folder / "bmp2planes");
    std::filesystem::copy_file(BMP2PLANES_PROGRAM, program);
    write_file(folder / "x.bmp", one_row_bitmap());
    return run_program("/bin/sh", {"sh", "-c", "umask \"$1\" && exec \"$0\" x.bmp", program, mask},
                       utf8_path(folder));
}

// An earlier code.c's owner decides about the new one: a file protected from
// writing stays as it was, and a replaced one keeps its permissions whatever
// the umask. A new one takes the umask's, as any new file.
struct EarlierCode {
    const char* name;
    int earlier_mode; // -1: no code.c before the run
    const char* mask;
    const char* output;
    int mode;
};

class CodePermissions : public InTemporaryFolder,
                        public ::testing::WithParamInterface<EarlierCode> {};

TEST_P(CodePermissions, FollowTheEarlierFileOrTheUmask) {
    const EarlierCode& c = GetParam();
    const std::filesystem::path code = folder / "code.c";
    if (c.earlier_mode >= 0) {
        write_file(code, "earlier");
        ASSERT_EQ(chmod(code.c_str(), static_cast<mode_t>(c.earlier_mode)), 0);
    }

    const RunResult result = run_under_umask(folder, c.mask);
    EXPECT_EQ(result.output, c.output);
    const bool refused = std::string(c.output) == "CANNOT WRITE OUTPUT";
    EXPECT_EQ(result.status, refused ? 1 : 0);
    EXPECT_EQ(read_file(code), refused ? "earlier" : one_row_code("x"));
    EXPECT_EQ(mode_of(code), c.mode) << std::oct << mode_of(code);
    EXPECT_EQ(folder_entries(folder), (std::vector<std::string>{"bmp2planes", "code.c", "x.bmp"}));
}

INSTANTIATE_TEST_SUITE_P(
    Modes, CodePermissions,
    ::testing::Values(
        // Root may write any file: the owner's bits decide, not the right to write.
        EarlierCode{"protected_from_writing", 0444, "022", "CANNOT WRITE OUTPUT", 0444},
        EarlierCode{"private_stays_private", 0600, "022", "", 0600},
        EarlierCode{"group_readable_stays_so", 0640, "077", "", 0640},
        EarlierCode{"set_id_and_sticky_bits_dropped", 07755, "022", "", 0755},
        EarlierCode{"new_under_umask_022", -1, "022", "", 0644},
        EarlierCode{"new_under_umask_077", -1, "077", "", 0600},
        EarlierCode{"new_under_umask_002", -1, "002", "", 0664}),
    CaseName());

// Runs `script` with sh in `folder`, its arguments $0, $1 and so on.
RunResult shell(const std::filesystem::path& folder, const std::string& script,
                const std::vector<std::string>& arguments) {
    std::vector<std::string> command{"sh", "-c", script};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return run_program("/bin/sh", command, utf8_path(folder));
}

// A file's owner, group and access list, as stat and getfacl show them;
// "<none>" when either fails.
std::string access_list(const std::filesystem::path& file) {
    const RunResult shown =
        shell(file.parent_path(),
              "stat -c '%u:%g' -- \"$0\" && getfacl --omit-header --absolute-names -- \"$0\"",
              {utf8_path(file)});
    return shown.status == 0 ? shown.output : "<none>";
}

// A new code.c gets what touch gives a file in its folder, default access
// list included; a replaced one keeps the earlier one's list, as sed -i
// does, and one without a list gains none from the folder.
struct ListCase {
    const char* name;
    const char* folder_default; // given to setfacl -d -m; "": none
    const char* earlier_list;   // given to setfacl -m on an earlier 0640 code.c;
                                // "": a plain one; nullptr: none
};

class AccessLists : public InTemporaryFolder, public ::testing::WithParamInterface<ListCase> {
  protected:
    void SetUp() override {
        InTemporaryFolder::SetUp();
        if (shell(folder, "touch probe && setfacl -m u:nobody:rw probe && rm probe", {}).status !=
            0) {
            CANNOT_RUN_HERE("setfacl, and access lists in the temporary folder's file system");
        }
    }
};

TEST_P(AccessLists, AreThoseOfTouchOrTheEarlierFile) {
    const ListCase& c = GetParam();
    if (*c.folder_default != '\0') {
        ASSERT_EQ(shell(folder, "setfacl -d -m \"$0\" .", {c.folder_default}).status, 0);
    }
    const std::filesystem::path code = folder / "code.c";
    std::string expected;
    if (c.earlier_list != nullptr) {
        ASSERT_EQ(shell(folder,
                        "printf earlier >code.c && setfacl -b code.c && chmod 640 code.c && "
                        "{ [ -z \"$0\" ] || setfacl -m \"$0\" code.c; }",
                        {c.earlier_list})
                      .status,
                  0);
        expected = access_list(code);
    } else {
        ASSERT_EQ(shell(folder, "umask 022 && touch touched.c", {}).status, 0);
        expected = access_list(folder / "touched.c");
        std::filesystem::remove(folder / "touched.c");
    }

    const RunResult result = run_under_umask(folder, "022");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read_file(code), one_row_code("x"));
    EXPECT_EQ(access_list(code), expected);
    EXPECT_NE(expected, "<none>");
}

INSTANTIATE_TEST_SUITE_P(Folders, AccessLists,
                         ::testing::Values(
                             // touch gives 0664 here, where the umask alone would give 0644.
                             ListCase{"new_under_a_default_list", "u::rw,g::rw,o::r", nullptr},
                             ListCase{"new_under_a_default_list_naming_a_user",
                                      "u::rw,u:nobody:rw,g::r,m::rw,o::-", nullptr},
                             // The mask is not the group's own access: the group may not write.
                             ListCase{"replaced_keeps_its_list", "", "u:nobody:rw,g::r,m::rw"},
                             ListCase{"replaced_keeps_its_list_under_a_default_list",
                                      "u::rw,g::rw,o::r", "u:nobody:r,g::-,m::r"},
                             // The text, made in a folder whose default list names a user, gives
                             // that user nothing the earlier file did not.
                             ListCase{"replaced_without_a_list_gains_none",
                                      "u::rw,u:nobody:rw,g::r,m::rw,o::-", ""}),
                         CaseName());

class OutputLink : public InTemporaryFolder {};

// The link goes, whatever its target's permissions, and the target stays.
TEST_F(OutputLink, LinkNamedCodeIsReplacedNotWrittenThrough) {
    write_file(folder / "elsewhere.c", "kept");
    ASSERT_EQ(chmod((folder / "elsewhere.c").c_str(), 0444), 0);
    std::filesystem::create_symlink("elsewhere.c", folder / "code.c");

    const RunResult result = run_under_umask(folder, "022");
    EXPECT_EQ(result.status, 0);
    EXPECT_FALSE(std::filesystem::is_symlink(folder / "code.c"));
    EXPECT_EQ(read_file(folder / "code.c"), one_row_code("x"));
    EXPECT_EQ(mode_of(folder / "code.c"), 0644);
    EXPECT_EQ(read_file(folder / "elsewhere.c"), "kept");
    EXPECT_EQ(mode_of(folder / "elsewhere.c"), 0444);
}

// One traced system call: its name and the whole line strace wrote for it.
struct TracedCall {
    std::string name;
    std::string line;
};

std::vector<TracedCall> traced_calls(const std::filesystem::path& trace) {
    std::vector<TracedCall> calls;
    std::ifstream in(trace);
    for (std::string line; std::getline(in, line);) {
        const std::size_t paren = line.find('(');
        // Lines such as "+++ exited with 0 +++" are not calls.
        if (paren != std::string::npos && paren > 0 && std::isalpha(line[0]) != 0) {
            calls.push_back({line.substr(0, paren), line});
        }
    }
    return calls;
}

// The name a run gives its temporary file: code.c.tmp<pid>_<n>.
bool is_temporary_name(const std::string& name) {
    const std::string prefix = "code.c.tmp";
    if (name.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    const std::string rest = name.substr(prefix.size());
    const std::size_t underscore = rest.find('_');
    const auto digits = [](const std::string& text) {
        return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
    };
    return underscore != std::string::npos && digits(rest.substr(0, underscore)) &&
           digits(rest.substr(underscore + 1));
}

// The program killed by strace at each of its system calls in turn.
class KilledRun : public InTemporaryFolder {
  protected:
    void SetUp() override {
        InTemporaryFolder::SetUp();
        const RunResult found = run_program("/bin/sh", {"sh", "-c", "command -v strace"}, "/");
        strace = found.output.substr(0, found.output.find('\n'));
        if (found.status != 0 || strace.empty()) {
            CANNOT_RUN_HERE("strace");
        }
        bin = folder / "bin";
        std::filesystem::create_directory(bin);
        program = utf8_path(bin / "bmp2planes");
        std::filesystem::copy_file(BMP2PLANES_PROGRAM, program);
        image = utf8_path(folder / "sprite.bmp");
        write_file(image, one_row_bitmap());
    }

    RunResult run_under_strace(const std::vector<std::string>& options) {
        // A sanitized build's leak check stops the program with ptrace,
        // which a program already traced cannot allow.
        std::vector<std::string> arguments{strace, "-qq", "-E", "LSAN_OPTIONS=detect_leaks=0"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.insert(arguments.end(), {"--", program, image});
        return run_program(strace, arguments, utf8_path(folder));
    }

    std::string strace, program, image;
    std::filesystem::path bin;
};

TEST_F(KilledRun, CodeIsEarlierOrNewTextWholeAfterEveryKill) {
    const std::string earlier = one_row_code("earlier");
    const std::string fresh = one_row_code("sprite");
    const std::filesystem::path code = bin / "code.c";
    write_file(code, earlier);
    // Private: no step of a run may show its text to anyone else.
    ASSERT_EQ(chmod(code.c_str(), 0600), 0);
    const std::string trace = utf8_path(folder / "trace");
    const RunResult traced = run_under_strace({"-o", trace});
    const std::vector<TracedCall> calls = traced_calls(trace);
    if (calls.empty()) {
        CANNOT_RUN_HERE("strace to trace programs");
    }
    ASSERT_EQ(traced.status, 0);
    ASSERT_EQ(read_file(code), fresh);

    // The earlier file goes by one rename, which ext4 and btrfs order after
    // the new text's data; nothing unlinks it and no exchange of names hides it.
    std::size_t renames = 0;
    for (const TracedCall& call : calls) {
        renames += call.name.compare(0, 6, "rename") == 0 ? 1U : 0U;
        EXPECT_EQ(call.line.find("RENAME_EXCHANGE"), std::string::npos) << call.line;
        EXPECT_NE(call.name.compare(0, 6, "unlink"), 0) << call.line;
    }
    EXPECT_EQ(renames, 1u);

    std::map<std::string, int> seen;
    bool kept_earlier = false;
    bool replaced = false;
    for (const TracedCall& call : calls) {
        const std::string when = std::to_string(++seen[call.name]);
        write_file(code, earlier);
        const RunResult result = run_under_strace(
            {"-o", "/dev/null", "-e", "inject=" + call.name + ":signal=SIGKILL:when=" + when});
        const std::string text = read_file(code);
        EXPECT_TRUE(text == earlier || text == fresh)
            << "killed at " << call.name << " #" << when << ": " << text;
        kept_earlier = kept_earlier || (result.status != 0 && text == earlier);
        replaced = replaced || text == fresh;

        // A run killed before its rename may leave its temporary file, by name.
        for (const std::string& name : folder_entries(bin)) {
            if (name != "bmp2planes" && name != "code.c") {
                EXPECT_TRUE(is_temporary_name(name)) << name;
                EXPECT_EQ(mode_of(bin / name) & 077, 0)
                    << name << " " << std::oct << mode_of(bin / name);
                std::filesystem::remove(bin / name);
            }
        }
    }
    EXPECT_TRUE(kept_earlier);
    EXPECT_TRUE(replaced);
}

} // namespace
