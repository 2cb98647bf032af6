// POSIX behaviour: "/" alone separates folders, a full device or file system
// is reported, a program deep in folders still finds its own, and the key
// wait on a real terminal reads one raw key and puts the terminal back.
#include "declarations_writer.h"
#include "support/run_program.h"
#include "support/test_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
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

} // namespace
