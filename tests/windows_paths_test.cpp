// Windows paths: either slash, a drive's colon and a share, and the long form past MAX_PATH.
#include "code_file.h"
#include "support/run_program.h"
#include "support/test_files.h"
#include "support/windows_program.h"
#include "windows/layer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>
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
        PathCase{"network_share", "\\\\server\\share\\x.bmp", "x", "\\\\server\\share\\code.c"},
        PathCase{"drive_relative", "Z:arrow.bmp", "arrow", "Z:code.c"}),
    CaseName());

// Names that take a path past MAX_PATH (260) however short the rest.
const std::string LONG_NAME(150, 'n');
const std::wstring WIDE_LONG_NAME(150, L'n');

struct SystemPathCase {
    const char* name;
    std::string path;
    std::wstring expected; // empty: the path as it was given
};

std::vector<SystemPathCase> system_path_cases() {
    const std::string deep = LONG_NAME + "\\" + LONG_NAME;
    const std::wstring wide_deep = WIDE_LONG_NAME + L"\\" + WIDE_LONG_NAME;
    // C:\ and a name: 259 characters stay within the limit, 260 do not.
    const std::string just_within = "C:\\" + std::string(256, 'j');
    const std::string at_limit = just_within + "j";
    return {
        {"drive", "C:\\art\\arrow.bmp", L""},
        {"drive_long", "C:\\" + deep + "\\x.bmp", L"\\\\?\\C:\\" + wide_deep + L"\\x.bmp"},
        {"just_within_limit", just_within, L""},
        {"at_limit", at_limit, L"\\\\?\\" + std::wstring(at_limit.begin(), at_limit.end())},
        {"forward_slashes", "C:/art/arrow.bmp", L""},
        {"forward_slashes_long", "C:/" + LONG_NAME + "/" + LONG_NAME + "/x.bmp",
         L"\\\\?\\C:\\" + wide_deep + L"\\x.bmp"},
        // The "\\?\" form is literal: ".." must be resolved before.
        {"dot_dot_long", "C:\\" + deep + "\\..\\" + LONG_NAME + "\\x.bmp",
         L"\\\\?\\C:\\" + WIDE_LONG_NAME + L"\\" + WIDE_LONG_NAME + L"\\x.bmp"},
        {"unc", "\\\\server\\share\\x.bmp", L""},
        {"unc_long", "\\\\server\\share\\" + deep, L"\\\\?\\UNC\\server\\share\\" + wide_deep},
        // Servers whose names begin as the literal and device forms do.
        {"unc_server_of_one_letter_long", "\\\\s\\share\\" + deep,
         L"\\\\?\\UNC\\s\\share\\" + wide_deep},
        {"unc_server_beginning_with_a_dot_long", "\\\\.server\\share\\" + deep,
         L"\\\\?\\UNC\\.server\\share\\" + wide_deep},
        {"prefixed", "\\\\?\\C:\\art/x.bmp", L""},
        {"prefixed_long", "\\\\?\\C:\\" + deep, L""},
        {"prefixed_unc_long", "\\\\?\\UNC\\server\\share\\" + deep, L""},
        {"device_long", "\\\\.\\C:\\" + deep, L""},
        // The system reads these as devices too, and mends the slashes itself.
        {"prefixed_forward_slashes_long", "//?/C:/" + LONG_NAME + "/" + LONG_NAME, L""},
        {"device_forward_slashes_long", "//./C:/" + LONG_NAME + "/" + LONG_NAME, L""},
        {"relative", "art\\arrow.bmp", L""},
    };
}

class SystemPath : public ::testing::TestWithParam<SystemPathCase> {};

TEST_P(SystemPath, LongPathsTakeTheExtendedForm) {
    const SystemPathCase& c = GetParam();
    const std::wstring given(c.path.begin(), c.path.end()); // ASCII
    EXPECT_EQ(system_path(c.path), c.expected.empty() ? given : c.expected);
}

INSTANTIATE_TEST_SUITE_P(Paths, SystemPath, ::testing::ValuesIn(system_path_cases()), CaseName());

TEST(SystemPath, LongRelativePathBecomesFull) {
    const std::wstring current = fs::current_path().wstring();
    ASSERT_EQ(current.substr(1, 2), L":\\");
    EXPECT_EQ(system_path(LONG_NAME + "/" + LONG_NAME),
              L"\\\\?\\" + current + (current.back() == L'\\' ? L"" : L"\\") + WIDE_LONG_NAME +
                  L"\\" + WIDE_LONG_NAME);
}

// The "\\?\" form of an absolute path, for the test's own file operations:
// they must work whatever the system's own limit on paths.
fs::path extended(const fs::path& absolute) {
    std::wstring text = absolute.wstring();
    for (wchar_t& c : text) {
        c = c == L'/' ? L'\\' : c;
    }
    return fs::path(L"\\\\?\\" + text);
}

// The runtime's directory listing cuts long paths short; the system's does not.
std::vector<std::string> long_folder_entries(const fs::path& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((extended(folder) / "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return {"<missing>"};
    }
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") {
            names.push_back(utf8_path(name));
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

std::string with_forward_slashes(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// Both paths in the plain form a shell gives, with either slash.
class BeyondMaxPath : public WindowsProgram, public ::testing::WithParamInterface<bool> {
  protected:
    std::string given(const fs::path& path) {
        return GetParam() ? with_forward_slashes(utf8_path(path)) : utf8_path(path);
    }
};

TEST_P(BeyondMaxPath, ProgramFolderAndImagePath) {
    const fs::path bin = folder / LONG_NAME / (LONG_NAME + "b");
    const fs::path deep_art = art / LONG_NAME / (LONG_NAME + "a");
    const fs::path deep_program = bin / program.filename();
    const fs::path image = deep_art / "deep.bmp";
    const fs::path created[] = {folder / LONG_NAME, bin, art / LONG_NAME, deep_art};
    for (const fs::path& made : created) {
        ASSERT_TRUE(fs::create_directory(extended(made)));
    }
    fs::copy_file(program, extended(deep_program));
    write_file(extended(image), one_row_bitmap());
    ASSERT_GE(utf8_path(bin).size(), 300u);
    ASSERT_GE(utf8_path(image).size(), 300u);

    // Wine cannot start a program this deep, so the copy in the short folder
    // runs, with the deep one's path as argument 0: what the program is given
    // when started from there.
    const RunResult result =
        run_program(utf8_path(program), {given(deep_program), given(image)}, utf8_path(folder));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(read_file(extended(bin / "code.c")), one_row_code("deep"));
    EXPECT_EQ(long_folder_entries(bin), (std::vector<std::string>{"bmp2planes.exe", "code.c"}));

    std::error_code ignored;
    for (const fs::path& file : {bin / "code.c", deep_program, image}) {
        fs::remove(extended(file), ignored);
    }
    for (auto made = std::rbegin(created); made != std::rend(created); ++made) {
        fs::remove(extended(*made), ignored);
    }
}

INSTANTIATE_TEST_SUITE_P(Slashes, BeyondMaxPath, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& test) {
                             return test.param ? "forward" : "backward";
                         });

} // namespace
