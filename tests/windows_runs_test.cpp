// Windows runs: wildcards expanded at start-up, names beyond the ANSI code page, drive letters.
#include "support/run_program.h"
#include "support/test_files.h"
#include "support/windows_program.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// How a run names its image: as typed, by its full path, or by its full
// path with a drive letter and backslashes, as Explorer hands it over.
enum class Naming { as_typed, full_path, drive_and_backslashes };

struct RunCase {
    const char* name;
    std::vector<std::string> images; // UTF-8 names, in art/
    std::string argument;
    Naming naming;
    std::string output;
    std::string stem; // "" when no code.c is written
};

class Run : public WindowsProgram, public ::testing::WithParamInterface<RunCase> {};

TEST_P(Run, GivesItsMessageAndCode) {
    for (const std::string& image : GetParam().images) {
        add_image(fs::u8path(image));
    }
    std::string argument = GetParam().argument;
    if (GetParam().naming != Naming::as_typed) {
        argument = utf8_path(fs::absolute(art / fs::u8path(argument)));
    }
    if (GetParam().naming == Naming::drive_and_backslashes) {
        for (char& c : argument) {
            c = c == '/' ? '\\' : c;
        }
        ASSERT_EQ(argument[1], ':');
    }
    const RunResult result = run({argument});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, GetParam().output);
    EXPECT_EQ(read_file(folder / "code.c"),
              GetParam().stem.empty() ? "<missing>" : one_row_code(GetParam().stem));
}

const std::string BEYOND_ANSI = "fl\xC3\xA8"
                                "che-\xE2\x9C\x93";

INSTANTIATE_TEST_SUITE_P(
    Runs, Run,
    ::testing::Values(
        // Wildcards are expanded at start-up, as cmd leaves them to the program.
        RunCase{"wildcard_matching_one_file", {"only.bmp"}, "*.bmp", Naming::as_typed, "", "only"},
        RunCase{"wildcard_matching_two_files",
                {"one.bmp", "two.bmp"},
                "*.bmp",
                Naming::as_typed,
                "Only one image at a time",
                ""},
        RunCase{"name_beyond_ansi_code_page",
                {BEYOND_ANSI + ".bmp"},
                BEYOND_ANSI + ".bmp",
                Naming::full_path,
                "",
                BEYOND_ANSI},
        RunCase{"drive_letter_and_backslashes",
                {"drive.bmp"},
                "drive.bmp",
                Naming::drive_and_backslashes,
                "",
                "drive"}),
    CaseName());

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
