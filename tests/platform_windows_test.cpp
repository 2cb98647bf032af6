// Windows behaviour: "\", "/" and a drive's colon end the folder part,
// wildcards are expanded at start-up, file names beyond the ANSI code page
// work, and so do paths beyond MAX_PATH; the key wait reads the console.
#include "declarations_writer.h"
#include "platform.h"
#include "platform_windows.h"
#include "support/cannot_run_here.h"
#include "support/run_program.h"
#include "support/test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <iterator>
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

// The file's version information and manifest, as Windows reads them.
class WindowsResources : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::wstring file = fs::path(BMP2PLANES_PROGRAM).wstring();
        DWORD ignored = 0;
        info.resize(GetFileVersionInfoSizeW(file.c_str(), &ignored));
        ASSERT_FALSE(info.empty());
        ASSERT_TRUE(
            GetFileVersionInfoW(file.c_str(), 0, static_cast<DWORD>(info.size()), info.data()));
    }

    std::wstring version_string(const wchar_t* name) {
        void* value = nullptr;
        UINT length = 0;
        const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
        if (!VerQueryValueW(info.data(), key.c_str(), &value, &length) || length == 0) {
            return L"<missing>";
        }
        return static_cast<const wchar_t*>(value);
    }

    // The numbers Windows compares, as "major.minor.patch".
    std::string fixed_version(bool product) {
        void* value = nullptr;
        UINT length = 0;
        if (!VerQueryValueW(info.data(), L"\\", &value, &length) || length == 0) {
            return "<missing>";
        }
        const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
        const DWORD high = product ? fixed->dwProductVersionMS : fixed->dwFileVersionMS;
        const DWORD low = product ? fixed->dwProductVersionLS : fixed->dwFileVersionLS;
        return std::to_string(HIWORD(high)) + "." + std::to_string(LOWORD(high)) + "." +
               std::to_string(HIWORD(low));
    }

    static std::string manifest() {
        HMODULE module = LoadLibraryExW(fs::path(BMP2PLANES_PROGRAM).wstring().c_str(), nullptr,
                                        LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        if (module == nullptr) {
            return "<not loaded>";
        }
        std::string text = "<missing>";
        HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
        HGLOBAL loaded = found == nullptr ? nullptr : LoadResource(module, found);
        if (loaded != nullptr) {
            text.assign(static_cast<const char*>(LockResource(loaded)),
                        SizeofResource(module, found));
        }
        FreeLibrary(module);
        return text;
    }

    std::vector<char> info;
};

TEST_F(WindowsResources, VersionInformationNamesTheProgram) {
    const std::string version = BMP2PLANES_VERSION;
    const std::wstring wide_version(version.begin(), version.end());
    EXPECT_EQ(version_string(L"FileVersion"), wide_version);
    EXPECT_EQ(version_string(L"ProductVersion"), wide_version);
    EXPECT_EQ(fixed_version(false), version);
    EXPECT_EQ(fixed_version(true), version);
    EXPECT_EQ(version_string(L"ProductName"), L"bmp2planes");
    EXPECT_EQ(version_string(L"InternalName"), L"bmp2planes");
    EXPECT_EQ(version_string(L"OriginalFilename"), L"bmp2planes.exe");
    EXPECT_EQ(version_string(L"FileDescription"), L"Grey bitmap to C plane arrays");
}

TEST_F(WindowsResources, ManifestAsksNoElevationAndAllowsLongPaths) {
    const std::string text = manifest();
    for (const char* part : {
             "<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>",
             "<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">true"
             "</longPathAware>",
             "<supportedOS Id=\"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}\"/>", // 7
             "<supportedOS Id=\"{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}\"/>", // 8
             "<supportedOS Id=\"{1f676c76-80e1-4239-95bb-83d0f6d0da78}\"/>", // 8.1
             "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>", // 10 and 11
         }) {
        EXPECT_NE(text.find(part), std::string::npos) << part << "\nin:\n" << text;
    }
}

// Explorer shows the first icon group, and picks from it the size it draws:
// 16 in lists, 32 and 48 on the desktop, 256 in large views.
TEST_F(WindowsResources, IconGroupHoldsEachSizeExplorerDraws) {
    HMODULE module = LoadLibraryExW(fs::path(BMP2PLANES_PROGRAM).wstring().c_str(), nullptr,
                                    LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module, nullptr);
    HRSRC group = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14));
    ASSERT_NE(group, nullptr) << "no icon group 1";
    const auto* bytes =
        static_cast<const unsigned char*>(LockResource(LoadResource(module, group)));
    const DWORD length = SizeofResource(module, group);
    ASSERT_GE(length, 6U);
    // The group's header, then 14 bytes an image: width and height (0 for
    // 256) and, at offset 12, the id of the icon resource that holds it.
    const unsigned count = bytes[4] | bytes[5] << 8U;
    ASSERT_EQ(length, 6 + 14 * count);
    std::vector<int> sizes;
    for (unsigned i = 0; i < count; ++i) {
        const unsigned char* entry = bytes + 6 + 14 * i;
        const int width = entry[0] == 0 ? 256 : entry[0];
        sizes.push_back(width);
        // Each image must load as an icon of the size its entry gives.
        HRSRC image = FindResourceW(module, MAKEINTRESOURCEW(entry[12] | entry[13] << 8U),
                                    MAKEINTRESOURCEW(3));
        ASSERT_NE(image, nullptr) << width;
        HICON icon = CreateIconFromResourceEx(
            static_cast<BYTE*>(LockResource(LoadResource(module, image))),
            SizeofResource(module, image), TRUE, 0x00030000, 0, 0, LR_DEFAULTCOLOR);
        ASSERT_NE(icon, nullptr) << width;
        ICONINFO parts{};
        ASSERT_TRUE(GetIconInfo(icon, &parts));
        BITMAP colour{};
        GetObjectW(parts.hbmColor, sizeof colour, &colour);
        EXPECT_EQ(colour.bmWidth, width);
        EXPECT_EQ(colour.bmHeight, width);
        DeleteObject(parts.hbmColor);
        DeleteObject(parts.hbmMask);
        DestroyIcon(icon);
    }
    FreeLibrary(module);
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (std::vector<int>{16, 32, 48, 256}));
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
        write_file(art / name, one_row_bitmap());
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

// An image named on the command line as a user may name it, from its own
// folder.
struct ImageArgumentCase {
    const char* name;
    const char* file;
    bool drive_relative; // "C:file": the file in drive C's current folder
    std::string stem;
};

class ImageArgument : public WindowsProgram,
                      public ::testing::WithParamInterface<ImageArgumentCase> {};

TEST_P(ImageArgument, NamesTheArrays) {
    add_image(GetParam().file);
    const std::string drive = utf8_path(fs::absolute(art)).substr(0, 2);
    ASSERT_EQ(drive[1], ':');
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

TEST_F(WindowsProgram, ReadOnlyCodeCIsRefusedAndKept) {
    add_image("arrow.bmp");
    const fs::path code = folder / "code.c";
    write_file(code, "earlier");
    ASSERT_TRUE(SetFileAttributesW(code.c_str(), FILE_ATTRIBUTE_READONLY));

    const RunResult result = run({"arrow.bmp"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, "CANNOT WRITE OUTPUT");
    EXPECT_EQ(read_file(code), "earlier");
    EXPECT_NE(GetFileAttributesW(code.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_EQ(folder_entries(folder),
              (std::vector<std::string>{"art", "bmp2planes.exe", "code.c"}));
    SetFileAttributesW(code.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A scanner or an indexer holding a file open, and so in the way of the
// rename, until the first rename has been refused, or for good.
struct HeldFileCase {
    const char* name;
    bool hold_new_file; // else the earlier code.c
    bool for_good;
};

HANDLE holder = INVALID_HANDLE_VALUE;

void end_hold() {
    if (holder != INVALID_HANDLE_VALUE) {
        CloseHandle(holder);
        holder = INVALID_HANDLE_VALUE;
    }
}

class HeldFile : public InTemporaryFolder, public ::testing::WithParamInterface<HeldFileCase> {
  protected:
    void TearDown() override {
        after_refused_rename = nullptr;
        end_hold();
        InTemporaryFolder::TearDown();
    }
};

TEST_P(HeldFile, HoldIsWaitedOutForAWhile) {
    const fs::path fresh = folder / "code.c.tmp1_0";
    const fs::path code = folder / "code.c";
    write_file(fresh, "new");
    write_file(code, "earlier");
    const fs::path held = GetParam().hold_new_file ? fresh : code;
    // Shared for reading and writing, as a scanner opens a file, but not for
    // the rename; the run's own stream is open on the new file as well.
    holder = CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    std::FILE* stream = _wfopen(fresh.c_str(), L"ab");
    ASSERT_NE(stream, nullptr);
    static int refusals = 0;
    refusals = 0;
    if (GetParam().for_good) {
        after_refused_rename = [] { ++refusals; };
    } else {
        after_refused_rename = [] {
            ++refusals;
            end_hold();
        };
    }

    const auto start = std::chrono::steady_clock::now();
    const bool replaced = replace_file(stream, utf8_path(fresh), utf8_path(code));
    const auto took = std::chrono::steady_clock::now() - start;
    end_hold();

    EXPECT_GE(refusals, 1);
    EXPECT_EQ(replaced, !GetParam().for_good);
    EXPECT_EQ(read_file(code), GetParam().for_good ? "earlier" : "new");
    // A failed run removes its temporary file once nothing holds it.
    EXPECT_EQ(fs::exists(fresh), GetParam().for_good && GetParam().hold_new_file);
    if (GetParam().for_good) {
        // The system's tick, which times the wait, may be a few milliseconds old.
        EXPECT_GE(took, std::chrono::milliseconds(REPLACE_RETRY_MS - 50));
        EXPECT_LT(took, std::chrono::milliseconds(REPLACE_RETRY_MS + 3000));
    }
}

INSTANTIATE_TEST_SUITE_P(Holds, HeldFile,
                         ::testing::Values(HeldFileCase{"new_file_briefly", true, false},
                                           HeldFileCase{"earlier_code_briefly", false, false},
                                           HeldFileCase{"new_file_for_good", true, true},
                                           HeldFileCase{"earlier_code_for_good", false, true}),
                         CaseName());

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

// The wait, reading the console that the test runs in: Wine gives the tests
// one when the suite runs on a terminal. Events are put straight into the
// console's input, so that even the keys a pseudo-terminal cannot send
// (Shift alone) are tried.
class ConsoleWait : public ::testing::Test {
  protected:
    void SetUp() override {
        console =
            CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_EXISTING, 0, nullptr);
        if (console == INVALID_HANDLE_VALUE) {
            CANNOT_RUN_HERE("a console: run the suite on a terminal");
        }
        ASSERT_TRUE(GetConsoleMode(console, &saved_mode));
        // As a console window starts: Ctrl+C ends the program.
        ASSERT_TRUE(SetConsoleMode(console, saved_mode | ENABLE_PROCESSED_INPUT));
        // What the terminal still had for the console, such as the key that
        // `script` passes on when its own input ends, arrives within moments.
        while (WaitForSingleObject(console, 200) == WAIT_OBJECT_0) {
            FlushConsoleInputBuffer(console);
        }
        saved_input = GetStdHandle(STD_INPUT_HANDLE);
        SetStdHandle(STD_INPUT_HANDLE, console);
        // The wait's message must show: its output is the console's too.
        screen =
            CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(screen, INVALID_HANDLE_VALUE);
        saved_output = GetStdHandle(STD_OUTPUT_HANDLE);
        SetStdHandle(STD_OUTPUT_HANDLE, screen);
    }

    void TearDown() override {
        if (console != INVALID_HANDLE_VALUE) {
            SetStdHandle(STD_INPUT_HANDLE, saved_input);
            SetStdHandle(STD_OUTPUT_HANDLE, saved_output);
            if (screen != INVALID_HANDLE_VALUE) {
                CloseHandle(screen);
            }
            FlushConsoleInputBuffer(console);
            SetConsoleMode(console, saved_mode);
            CloseHandle(console);
        }
    }

    void put(const std::vector<INPUT_RECORD>& events) {
        DWORD written = 0;
        ASSERT_TRUE(WriteConsoleInputW(console, events.data(), static_cast<DWORD>(events.size()),
                                       &written));
        ASSERT_EQ(written, events.size());
    }

    // The wait, failing the run rather than hanging it when no event ends it.
    static void wait_at_most_10_s() {
        std::promise<void> done;
        std::future<void> ended = done.get_future();
        std::thread waiter([&done] {
            wait_for_key();
            done.set_value();
        });
        if (ended.wait_for(std::chrono::seconds(10)) == std::future_status::timeout) {
            std::fprintf(stderr, "The wait did not end within 10 s\n");
            std::_Exit(1);
        }
        waiter.join();
    }

    DWORD events_left() {
        DWORD count = 0;
        GetNumberOfConsoleInputEvents(console, &count);
        return count;
    }

    DWORD mode() {
        DWORD current = 0;
        GetConsoleMode(console, &current);
        return current;
    }

    HANDLE console = INVALID_HANDLE_VALUE;
    HANDLE saved_input = nullptr;
    HANDLE screen = INVALID_HANDLE_VALUE;
    HANDLE saved_output = nullptr;
    DWORD saved_mode = 0;
};

INPUT_RECORD key(WORD virtual_key, bool down, wchar_t character = 0, DWORD modifiers = 0) {
    INPUT_RECORD record{};
    record.EventType = KEY_EVENT;
    record.Event.KeyEvent.bKeyDown = down ? TRUE : FALSE;
    record.Event.KeyEvent.wRepeatCount = 1;
    record.Event.KeyEvent.wVirtualKeyCode = virtual_key;
    record.Event.KeyEvent.uChar.UnicodeChar = character;
    record.Event.KeyEvent.dwControlKeyState = modifiers;
    return record;
}

INPUT_RECORD focus() {
    INPUT_RECORD record{};
    record.EventType = FOCUS_EVENT;
    record.Event.FocusEvent.bSetFocus = TRUE;
    return record;
}

// Events already in the console when the wait starts, and how many of them
// are still there when it ends.
struct KeyCase {
    const char* name;
    std::vector<INPUT_RECORD> events;
    DWORD left;
};

class KeyEndsWait : public ConsoleWait, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyEndsWait, FirstPressOfAKeyButAModifier) {
    put(GetParam().events);
    wait_at_most_10_s();
    EXPECT_EQ(events_left(), GetParam().left);
}

const INPUT_RECORD LETTER_DOWN = key('Y', true, L'y');

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyEndsWait,
    ::testing::Values(KeyCase{"letter", {key('X', true, L'x'), LETTER_DOWN}, 1},
                      KeyCase{"f5", {key(VK_F5, true), LETTER_DOWN}, 1},
                      KeyCase{"escape", {key(VK_ESCAPE, true, L'\x1b'), LETTER_DOWN}, 1},
                      KeyCase{"home", {key(VK_HOME, true), LETTER_DOWN}, 1},
                      // The release of the Enter that started the program, lone modifiers
                      // and a window's focus are no key.
                      KeyCase{"not_keys",
                              {key(VK_RETURN, false, L'\r'), key(VK_SHIFT, true),
                               key(VK_CONTROL, true), key(VK_MENU, true), key(VK_CAPITAL, true),
                               key(VK_NUMLOCK, true), key(VK_SCROLL, true), key(VK_LWIN, true),
                               focus(), key(VK_SHIFT, false), LETTER_DOWN, LETTER_DOWN},
                              1}),
    CaseName());

TEST_F(ConsoleWait, ReadsCtrlCAsAKeyAndPutsTheModeBack) {
    const DWORD before = mode();
    const DWORD reading_ctrl_c = before & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT);
    DWORD during = before;
    // The wait has begun once the mode has changed. Ctrl+C is typed only
    // when the console reads it as a key: otherwise it would end this test
    // program, which Wine reports as a success.
    std::thread typist([&] {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (mode() == before && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        during = mode();
        put({during == reading_ctrl_c ? key('C', true, L'\x03', LEFT_CTRL_PRESSED) : LETTER_DOWN});
    });
    wait_at_most_10_s();
    typist.join();
    EXPECT_EQ(during, reading_ctrl_c);
    EXPECT_EQ(events_left(), 0u);
    EXPECT_EQ(mode(), before);
}

TEST_F(ConsoleWait, InputOtherThanTheConsoleIsNotWaitedFor) {
    put({LETTER_DOWN});
    const HANDLE null_input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                          nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(null_input, INVALID_HANDLE_VALUE);
    SetStdHandle(STD_INPUT_HANDLE, null_input);
    wait_at_most_10_s();
    SetStdHandle(STD_INPUT_HANDLE, console);
    CloseHandle(null_input);
    EXPECT_EQ(events_left(), 1u);
}

} // namespace
