// Images that only stream in, through a pipe or a named pipe, read as files do.
#include "support/program_copy.h"
#include "support/test_files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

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
        // The writer keeps the pipe open after the image: a reader that
        // asked for more than the image's bytes would wait for it.
        {"pipe_held_open_after_the_image",
         "exec 2>/dev/null; \"$0\" /dev/stdin < <(cat image.bmp; sleep 20)", tall, "",
         tall_code("stdin")},
        {"pipe_ends_inside_pixels", "cat image.bmp | \"$0\" /dev/stdin",
         tall.substr(0, tall.size() - 1), "WEIRD COLOR", "<missing>"},
        // It opens as a file; its first read, at address 0, fails.
        {"read_fails_after_opening", "\"$0\" /proc/self/mem", tall, "CANNOT OPEN IMAGE",
         "<missing>"},
    };
}

class FromStream : public InTemporaryFolder, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(FromStream, ReadsLikeAFile) {
    const std::string program = utf8_path(copy_program(folder));
    write_file(folder / "image.bmp", GetParam().bytes);

    const RunResult result =
        run_program("/bin/bash", {"bash", "-c", GetParam().script, program}, utf8_path(folder));
    EXPECT_FALSE(result.timed_out) << "timed out: the run and all it started were ended";
    EXPECT_EQ(result.output, GetParam().output);
    EXPECT_EQ(read_file(folder / "code.c"), GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(Images, FromStream, ::testing::ValuesIn(stream_cases()), CaseName());

} // namespace
