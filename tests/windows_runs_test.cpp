// Windows runs: wildcards expanded at start-up, names beyond the ANSI code page, drive letters.
#include "support/run_program.h"
#include "support/test_files.h"
#include "support/windows_program.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

TEST_F(WindowsProgram, WildcardMatchingOneFileConvertsIt) {
    add_image("only.bmp");
    const RunResult result = run({"*.bmp"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "");
    // The arrays are named after the file that matched, not after the pattern.
    EXPECT_EQ(read_file(folder / "code.c"), one_row_code("only"));
}

TEST_F(WindowsProgram, WildcardMatchingTwoFilesIsTooMany) {
    add_image("one.bmp");
    add_image("two.bmp");
    const RunResult result = run({"*.bmp"});
    EXPECT_EQ(result.status, 0);
    // Two matches count as two images named by the user. The run prints this message yet still
    // ends with status 0, so the output and the absent code.c are what show the refusal.
    EXPECT_EQ(result.output, "Only one image at a time");
    EXPECT_EQ(read_file(folder / "code.c"), "<missing>");
}

TEST_F(WindowsProgram, NameBeyondAnsiCodePageConverts) {
    // The literal is split because a hex escape takes in every hex digit after it, and the c of
    // "che" is one.
    const std::string name = "fl\xC3\xA8"
                             "che-\xE2\x9C\x93";
    add_image(fs::u8path(name + ".bmp"));
    const RunResult result = run({utf8_path(art / fs::u8path(name + ".bmp"))});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(read_file(folder / "code.c"), one_row_code(name));
}

TEST_F(WindowsProgram, DriveLetterPathWithBackslashes) {
    add_image("drive.bmp");
    std::string image = utf8_path(fs::absolute(art / "drive.bmp"));
    // Leaves backslashes as the only separators, whichever kind the path came with.
    for (char& c : image) {
        c = c == '/' ? '\\' : c;
    }
    // Makes sure the path really starts with a drive letter, or the test would prove nothing about
    // one.
    ASSERT_EQ(image[1], ':');
    EXPECT_EQ(run({image}).status, 0);
    EXPECT_EQ(read_file(folder / "code.c"), one_row_code("drive"));
}

// An image named on the command line as a user may name it, from its own
// folder.
struct ImageArgumentCase {
    const char* name;
    const char* file;
    bool drive_relative; // "C:file": the file in drive C's current folder
    std::string stem;
};

// Each case gets the program fixture's folders as well as its own parameter.
class ImageArgument : public WindowsProgram,
                      public ::testing::WithParamInterface<ImageArgumentCase> {};

TEST_P(ImageArgument, NamesTheArrays) {
    add_image(GetParam().file);
    // The first two characters of the absolute path, such as "C:".
    const std::string drive = utf8_path(fs::absolute(art)).substr(0, 2);
    ASSERT_EQ(drive[1], ':');
    // With no slash after the colon, "C:" and "arrow.bmp" give "C:arrow.bmp". The expected stem is
    // "arrow", so the drive must not end up in the array names.
    const RunResult result =
        run({(GetParam().drive_relative ? drive : "") + std::string(GetParam().file)});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(read_file(folder / "code.c"), one_row_code(GetParam().stem));
}

INSTANTIATE_TEST_SUITE_P(Names, ImageArgument,
                         ::testing::Values(
                             // Every byte of the name, and nothing after it.
                             ImageArgumentCase{"no_dot", "sprite", false, "sprite"},
                             ImageArgumentCase{"one_letter", "a", false, "a"},
                             ImageArgumentCase{"drive_relative", "arrow.bmp", true, "arrow"}),
                         CaseName());

} // namespace
