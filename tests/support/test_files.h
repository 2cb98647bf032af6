// Small helpers for tests: bitmaps built from rows of greys, the shipped
// example, whole-file reads and writes, and a fresh folder per test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

using GreyRows = std::vector<std::vector<std::uint8_t>>;

// A 24-bit bitmap whose pixels are the given greys, rows listed top row
// first as one looks at the picture; the file stores them bottom row first.
std::string make_bitmap(const GreyRows& rows_top_first);

// The shipped example, examples/arrow.bmp, and the code.c it gives, kept in
// examples/arrow.code.c: the one copy of that text. With another `stem`,
// the same text with the arrays named after it.
std::string arrow_bitmap();
std::string arrow_code(const std::string& stem = "arrow");
std::string example_path(const char* name);

// The one rule the tests hold code.c to, written out as a reader of README.md
// would: "TYPE SD<stem>[]={D};", CR LF, "TYPE SL<stem>[]={L};", and no line
// break at the end. `d` and `l` are each plane's elements as code.c spells
// them, split by commas ("0x80,0x01"); repeated() makes long runs of them.
std::string expected_code(const std::string& type, const std::string& stem, const std::string& d,
                          const std::string& l);
std::string repeated(const std::string& element, std::size_t count);

// An 8 x 1 image whose leftmost pixel alone is black, and the code.c it
// gives when named `stem`.bmp.
std::string one_row_bitmap();
std::string one_row_code(const std::string& stem);

// A bitmap header with any width and height and no pixel data.
std::string bitmap_header(std::uint32_t width, std::uint32_t height);

void write_file(const std::filesystem::path& path, const std::string& bytes);

// The whole file, or "<missing>" when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// A new empty folder under the system's temporary folder.
std::filesystem::path make_temporary_folder();

// Names of the entries of a folder, sorted.
std::vector<std::string> folder_entries(const std::filesystem::path& folder);

// Paths as the program under test receives them: UTF-8.
std::string utf8_path(const std::filesystem::path& path);

// A test that works in a folder of its own, removed afterwards.
class InTemporaryFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = make_temporary_folder();
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::filesystem::path folder;
};

// Names each case of a parameterised test after its `name` field.
struct CaseName {
    template <class Case> std::string operator()(const ::testing::TestParamInfo<Case>& test) const {
        return test.param.name;
    }
};
