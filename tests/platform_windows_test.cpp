// Windows behaviour: "\" and "/" both separate folders, wildcards are
// expanded at start-up, and file names beyond the ANSI code page work.
#include "declarations_writer.h"
#include "platform.h"
#include "support/run_program.h"
#include "support/test_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <windows.h>

namespace fs = std::filesystem;

namespace {

struct PathCase {
    const char* name;
    std::string path;
    std::string stem;
    std::string output;
};

class WindowsPaths : public ::testing::TestWithParam<PathCase> {};

TEST_P(WindowsPaths, EitherSlashSeparates) {
    EXPECT_EQ(symbol_stem(GetParam().path), GetParam().stem);
    EXPECT_EQ(output_path_for(GetParam().path), GetParam().output);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, WindowsPaths,
    ::testing::Values(
        PathCase{"backslashes", "D:\\art\\arrow.bmp", "arrow", "D:\\art\\code.c"},
        PathCase{"forward_slashes", "C:/art/arrow.bmp", "arrow", "C:/art/code.c"},
        PathCase{"mixed", "C:\\art/sub\\tank.small.bmp", "tank", "C:\\art/sub\\code.c"},
        PathCase{"dot_in_folder", "D:\\my.art\\tank.bmp", "tank", "D:\\my.art\\code.c"},
        PathCase{"network_share", "\\\\server\\share\\x.bmp", "x", "\\\\server\\share\\code.c"}),
    CaseName());

// code.c for an 8 x 1 image whose leftmost pixel alone is black.
std::string one_row_code(const std::string& stem) {
    return "unsigned char SD" + stem + "[]={0x80};\r\nunsigned char SL" + stem + "[]={0x80};";
}

class WindowsProgram : public InTemporaryFolder {
  protected:
    void SetUp() override {
        InTemporaryFolder::SetUp();
        program = folder / fs::path(BMP2PLANES_PROGRAM).filename();
        fs::copy_file(BMP2PLANES_PROGRAM, program);
        art = folder / "art";
        fs::create_directory(art);
    }

    void add_image(const fs::path& name) {
        write_file(art / name, make_bitmap({{0, 255, 255, 255, 255, 255, 255, 255}}));
    }

    RunResult run(const std::vector<std::string>& images) {
        std::vector<std::string> arguments{utf8_path(program)};
        arguments.insert(arguments.end(), images.begin(), images.end());
        return run_program(utf8_path(program), arguments, utf8_path(art));
    }

    fs::path program, art;
};

TEST_F(WindowsProgram, WildcardMatchingOneFileConvertsIt) {
    add_image("only.bmp");
    const RunResult result = run({"*.bmp"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(read_file(folder / "code.c"), one_row_code("only"));
}

TEST_F(WindowsProgram, WildcardMatchingTwoFilesIsTooMany) {
    add_image("one.bmp");
    add_image("two.bmp");
    const RunResult result = run({"*.bmp"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "Only one image at a time");
    EXPECT_EQ(read_file(folder / "code.c"), "<missing>");
}

TEST_F(WindowsProgram, NameBeyondAnsiCodePageConverts) {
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
    for (char& c : image) {
        c = c == '/' ? '\\' : c;
    }
    ASSERT_EQ(image[1], ':');
    EXPECT_EQ(run({image}).status, 0);
    EXPECT_EQ(read_file(folder / "code.c"), one_row_code("drive"));
}

// A scanner or an indexer holding a file open, and so in the way of the
// rename, for `hold_ms` (0: for good).
struct HeldFileCase {
    const char* name;
    bool hold_new_file; // else the earlier code.c
    int hold_ms;
    bool replaced;
};

class HeldFile : public InTemporaryFolder, public ::testing::WithParamInterface<HeldFileCase> {};

TEST_P(HeldFile, BriefHoldIsWaitedOutLongOneFailsQuickly) {
    const fs::path fresh = folder / "code.c.tmp1_0";
    const fs::path code = folder / "code.c";
    write_file(fresh, "new");
    write_file(code, "earlier");
    const fs::path held = GetParam().hold_new_file ? fresh : code;
    const HANDLE handle = CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    std::thread release([&] {
        if (GetParam().hold_ms > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(GetParam().hold_ms));
            CloseHandle(handle);
        }
    });

    const auto start = std::chrono::steady_clock::now();
    const bool replaced = replace_file(utf8_path(fresh), utf8_path(code));
    const auto took = std::chrono::steady_clock::now() - start;
    release.join();
    if (GetParam().hold_ms == 0) {
        CloseHandle(handle);
    }

    EXPECT_EQ(replaced, GetParam().replaced);
    EXPECT_EQ(read_file(code), GetParam().replaced ? "new" : "earlier");
    EXPECT_LT(took, std::chrono::milliseconds(1000));
}

INSTANTIATE_TEST_SUITE_P(Holds, HeldFile,
                         ::testing::Values(HeldFileCase{"new_file_briefly", true, 15, true},
                                           HeldFileCase{"earlier_code_briefly", false, 15, true},
                                           HeldFileCase{"new_file_for_good", true, 0, false},
                                           HeldFileCase{"earlier_code_for_good", false, 0, false}),
                         CaseName());

} // namespace
