// POSIX behaviour: "/" alone separates folders, a full device or file system
// is reported, a program deep in folders still finds its own, and the key
// wait on a real terminal reads one raw key and puts the terminal back.
// code.c is replaced by a rename: a link named code.c is not written through,
// and a run killed at any system call leaves code.c whole.
#include "declarations_writer.h"
#include "support/run_program.h"
#include "support/test_files.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <poll.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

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
    std::string elements = "0x80000000";
    for (int row = 1; row < 128; ++row) {
        elements += ",0x00000000";
    }
    return "unsigned long SD" + stem + "[]={" + elements + "};\r\nunsigned long SL" + stem +
           "[]={" + elements + "};";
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
    };
}

class FromStream : public InTemporaryFolder, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(FromStream, ReadsLikeAFile) {
    const std::string program = utf8_path(folder / "bmp2planes");
    std::filesystem::copy_file(BMP2PLANES_PROGRAM, program);
    write_file(folder / "image.bmp", GetParam().bytes);

    const RunResult result =
        run_program("/bin/bash", {"bash", "-c", GetParam().script, program}, utf8_path(folder));
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.output, GetParam().output);
    EXPECT_EQ(read_file(folder / "code.c"), GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(Images, FromStream, ::testing::ValuesIn(stream_cases()), CaseName());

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

class OnTerminal : public InTemporaryFolder {};

TEST_F(OnTerminal, WaitsForOneKeyAndRestoresSettings) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string terminal = ptsname(master);
    const int slave = open(terminal.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    termios before{};
    ASSERT_EQ(tcgetattr(slave, &before), 0);

    const std::string missing = utf8_path(folder / "missing.bmp");
    const pid_t child = fork();
    if (child == 0) {
        setsid();
        dup2(slave, STDIN_FILENO);
        dup2(slave, STDOUT_FILENO);
        execl(BMP2PLANES_PROGRAM, BMP2PLANES_PROGRAM, missing.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }

    EXPECT_EQ(read_terminal(master, 5000), "CANNOT OPEN IMAGE");
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, WNOHANG), 0) << "ended without waiting for a key";

    // No Enter needed: one key ends the wait, and it is not echoed.
    ASSERT_EQ(write(master, "x", 1), 1);
    bool ended = false;
    for (int i = 0; i < 500 && !ended; ++i) {
        ended = waitpid(child, &status, WNOHANG) == child;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!ended) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    ASSERT_TRUE(ended) << "a key did not end the wait";
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(read_terminal(master, 100), "");

    termios after{};
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
    EXPECT_EQ(after.c_cc[VTIME], before.c_cc[VTIME]);
    close(slave);
    close(master);
}

// code.c for an 8 x 1 image named `stem`.bmp whose leftmost pixel alone is black.
std::string one_row_code(const std::string& stem) {
    return "unsigned char SD" + stem + "[]={0x80};\r\nunsigned char SL" + stem + "[]={0x80};";
}

class OutputLink : public InTemporaryFolder {};

TEST_F(OutputLink, LinkNamedCodeIsReplacedNotWrittenThrough) {
    const std::filesystem::path program = folder / "bmp2planes";
    std::filesystem::copy_file(BMP2PLANES_PROGRAM, program);
    write_file(folder / "elsewhere.c", "kept");
    std::filesystem::create_symlink("elsewhere.c", folder / "code.c");
    write_file(folder / "x.bmp", make_bitmap({{0, 255, 255, 255, 255, 255, 255, 255}}));

    const RunResult result = run_program(
        utf8_path(program), {utf8_path(program), utf8_path(folder / "x.bmp")}, utf8_path(folder));
    EXPECT_EQ(result.status, 0);
    EXPECT_FALSE(std::filesystem::is_symlink(folder / "code.c"));
    EXPECT_EQ(read_file(folder / "code.c"), one_row_code("x"));
    EXPECT_EQ(read_file(folder / "elsewhere.c"), "kept");
}

// A program's full path from PATH, or "" when it is not there.
std::string find_on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string folders = path == nullptr ? "" : path;
    for (std::size_t start = 0; start <= folders.size();) {
        std::size_t end = folders.find(':', start);
        end = end == std::string::npos ? folders.size() : end;
        const std::string candidate = folders.substr(start, end - start) + "/" + name;
        if (end > start && access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    return "";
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
        strace = find_on_path("strace");
        if (strace.empty()) {
            GTEST_SKIP() << "strace is not installed";
        }
        bin = folder / "bin";
        std::filesystem::create_directory(bin);
        program = utf8_path(bin / "bmp2planes");
        std::filesystem::copy_file(BMP2PLANES_PROGRAM, program);
        image = utf8_path(folder / "sprite.bmp");
        write_file(image, make_bitmap({{0, 255, 255, 255, 255, 255, 255, 255}}));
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
    const std::string trace = utf8_path(folder / "trace");
    const RunResult traced = run_under_strace({"-o", trace});
    const std::vector<TracedCall> calls = traced_calls(trace);
    if (calls.empty()) {
        GTEST_SKIP() << "strace cannot trace programs here";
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
                std::filesystem::remove(bin / name);
            }
        }
    }
    EXPECT_TRUE(kept_earlier);
    EXPECT_TRUE(replaced);
}

} // namespace
