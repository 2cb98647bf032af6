// Replacing code.c on Windows: a read-only one is kept, a held file is waited out a while, and a
// failed run removes only its own file.
#include "platform.h"
#include "support/run_program.h"
#include "support/test_files.h"
#include "support/windows_program.h"
#include "windows/layer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <string>
#include <vector>
#include <windows.h>

namespace fs = std::filesystem;

namespace {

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

// A failed run's new file, and what someone who may write the folder can
// put at its name once the run has closed it: the file moved aside, and a
// file of their own in its place. The run's own stream keeps others from
// renaming the file while it is open; this one, opened to let them, lets
// the test swap it first.
struct SwapCase {
    const char* name;
    bool replacing; // replace_file over a read-only code.c, else discard_file
    bool swapped;
};

class SwappedName : public InTemporaryFolder, public ::testing::WithParamInterface<SwapCase> {};

TEST_P(SwappedName, OnlyTheRunsOwnFileIsRemoved) {
    const SwapCase& c = GetParam();
    const fs::path fresh = folder / "code.c.tmp1_0";
    const fs::path aside = folder / "aside";
    const fs::path code = folder / "code.c";
    write_file(code, "earlier");
    ASSERT_TRUE(SetFileAttributesW(code.c_str(), FILE_ATTRIBUTE_READONLY));
    const HANDLE handle = CreateFileW(fresh.c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    std::FILE* stream =
        _fdopen(_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY), "wb");
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(std::fwrite("new", 1, 3, stream), 3u);
    if (c.swapped) {
        ASSERT_TRUE(MoveFileW(fresh.c_str(), aside.c_str()));
        write_file(fresh, "theirs");
    }

    if (c.replacing) {
        EXPECT_FALSE(replace_file(stream, utf8_path(fresh), utf8_path(code)));
    } else {
        discard_file(stream, utf8_path(fresh));
    }
    EXPECT_EQ(read_file(code), "earlier");
    EXPECT_EQ(fs::exists(fresh), c.swapped);
    if (c.swapped) {
        EXPECT_EQ(read_file(fresh), "theirs");
        EXPECT_EQ(read_file(aside), "new");
    }
    SetFileAttributesW(code.c_str(), FILE_ATTRIBUTE_NORMAL);
}

INSTANTIATE_TEST_SUITE_P(Swaps, SwappedName,
                         ::testing::Values(SwapCase{"refused_replace", true, false},
                                           SwapCase{"refused_replace_after_a_swap", true, true},
                                           SwapCase{"discard", false, false},
                                           SwapCase{"discard_after_a_swap", false, true}),
                         CaseName());

} // namespace
