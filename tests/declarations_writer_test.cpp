// The exact text of code.c, the names it gives the arrays, and where it goes.
#include "declarations_writer.h"

#include "platform.h"
#include "support/test_files.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace {

struct TextCase {
    const char* name;
    ImageSize size;
    std::vector<PlaneRow> rows;
    std::string stem;
    std::string expected;
};

// The longest text there is, with a stem longer than any file name: 128
// rows of eight-digit elements.
TextCase fullest_case() {
    const std::string stem(300, 's');
    std::string d_elements = "0xffffffff";
    std::string l_elements = "0x01234567";
    for (int row = 1; row < 128; ++row) {
        d_elements += ",0xffffffff";
        l_elements += ",0x01234567";
    }
    return {"fullest",
            {32, 128},
            std::vector<PlaneRow>(128, PlaneRow{0xFFFFFFFF, 0x01234567}),
            stem,
            "unsigned long SD" + stem + "[]={" + d_elements + "};\r\nunsigned long SL" + stem +
                "[]={" + l_elements + "};"};
}

std::vector<TextCase> text_cases() {
    return {
        fullest_case(),
        {"arrow", {8, 2}, {{0xC0, 0xC0}, {0x80, 0x01}}, "arrow", arrow_code()},
        {"no_rows", {8, 0}, {}, "x", "unsigned char SDx[]={};\r\nunsigned char SLx[]={};"},
        {"one_row",
         {8, 1},
         {{0x0F, 0xF0}},
         "a",
         "unsigned char SDa[]={0x0f};\r\nunsigned char SLa[]={0xf0};"},
        {"width_16",
         {16, 1},
         {{0x8001, 0x8001}},
         "w",
         "unsigned short SDw[]={0x8001};\r\nunsigned short SLw[]={0x8001};"},
        {"width_32",
         {32, 2},
         {{0x00000001, 0x80000000}, {0xABCDEF12, 0}},
         "l",
         "unsigned long SDl[]={0x00000001,0xabcdef12};\r\n"
         "unsigned long SLl[]={0x80000000,0x00000000};"},
        {"stem_kept_as_is",
         {8, 1},
         {{0, 0}},
         "my sprite-2",
         "unsigned char SDmy sprite-2[]={0x00};\r\nunsigned char SLmy sprite-2[]={0x00};"},
        {"empty_stem",
         {8, 1},
         {{1, 2}},
         "",
         "unsigned char SD[]={0x01};\r\nunsigned char SL[]={0x02};"},
    };
}

class DeclarationsText : public InTemporaryFolder,
                         public ::testing::WithParamInterface<TextCase> {};

TEST_P(DeclarationsText, IsByteExact) {
    const TextCase& c = GetParam();
    PlaneTable table;
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
        table.rows[i] = c.rows[i];
    }
    // In the test's own folder: std::tmpfile may use a folder that a
    // standard user cannot write to.
    std::string path;
    std::FILE* out = create_temporary_beside(utf8_path(folder / "code.c"), path);
    ASSERT_NE(out, nullptr);
    ASSERT_TRUE(write_declarations_to(out, c.stem, c.size, table));
    ASSERT_EQ(std::fclose(out), 0);
    EXPECT_EQ(read_file(std::filesystem::u8path(path)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Images, DeclarationsText, ::testing::ValuesIn(text_cases()), CaseName());

unsigned long this_process_id() {
#ifdef _WIN32
    return static_cast<unsigned long>(_getpid());
#else
    return static_cast<unsigned long>(getpid());
#endif
}

// Files already at the first `taken` temporary names: another run's, or one
// that an earlier process of the same id left behind.
struct TakenCase {
    const char* name;
    unsigned taken;
    const char* chosen; // the number the new file gets; nullptr: none is made
};

// The name a temporary file beside code.c takes in this process.
std::string temporary_name(const std::string& number) {
    return "code.c.tmp" + std::to_string(this_process_id()) + "_" + number;
}

std::string name(unsigned number) {
    return temporary_name(std::to_string(number));
}

class TemporaryName : public InTemporaryFolder, public ::testing::WithParamInterface<TakenCase> {};

TEST_P(TemporaryName, IsTheFirstFreeNumberAndLeavesTakenOnesAlone) {
    for (unsigned number = 0; number < GetParam().taken; ++number) {
        write_file(folder / name(number), "taken " + std::to_string(number));
    }
    std::string path;
    std::FILE* out = create_temporary_beside(utf8_path(folder / "code.c"), path);
    if (GetParam().chosen == nullptr) {
        EXPECT_EQ(out, nullptr);
    } else {
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(std::fclose(out), 0);
        EXPECT_EQ(path, utf8_path(folder / temporary_name(GetParam().chosen)));
        EXPECT_EQ(read_file(std::filesystem::u8path(path)), "");
    }
    for (unsigned number = 0; number < GetParam().taken; ++number) {
        EXPECT_EQ(read_file(folder / name(number)), "taken " + std::to_string(number));
    }
    EXPECT_EQ(folder_entries(folder).size(), GetParam().taken + (out == nullptr ? 0 : 1));
}

INSTANTIATE_TEST_SUITE_P(Folders, TemporaryName,
                         ::testing::Values(TakenCase{"none_taken", 0, "0"},
                                           TakenCase{"first_taken", 1, "1"},
                                           TakenCase{"all_but_the_last_taken", 99, "99"},
                                           TakenCase{"all_hundred_taken", 100, nullptr}),
                         CaseName());

class Writer : public InTemporaryFolder {};

TEST_F(Writer, TakenTemporaryNameIsSteppedOverAndStaysAsItWas) {
    write_file(folder / name(0), "another run's");
    PlaneTable table;
    table.rows[0] = {0xC0, 0xC0};
    table.rows[1] = {0x80, 0x01};
    EXPECT_EQ(write_declarations(utf8_path(folder / "bmp2planes"), "art/arrow.bmp", {8, 2}, table),
              WriteOutcome::ok);
    EXPECT_EQ(read_file(folder / "code.c"), arrow_code());
    EXPECT_EQ(read_file(folder / name(0)), "another run's");
    EXPECT_EQ(folder_entries(folder), (std::vector<std::string>{"code.c", name(0)}));
}

struct StemCase {
    const char* name;
    std::string image_path;
    std::string stem;
};

class Stem : public ::testing::TestWithParam<StemCase> {};

TEST_P(Stem, IsFileNameUpToFirstDot) {
    EXPECT_EQ(symbol_stem(GetParam().image_path), GetParam().stem);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, Stem,
    ::testing::Values(StemCase{"plain_name", "arrow.bmp", "arrow"},
                      StemCase{"first_dot_ends_it", "tank.small.bmp", "tank"},
                      StemCase{"dot_in_folder", "/art/my.art/tank.bmp", "tank"},
                      StemCase{"no_extension_in_dotted_folder", "my.art/noext", "noext"},
                      StemCase{"leading_dot", "art/.hidden.bmp", ""},
                      StemCase{"space_and_hyphen", "a b-c.bmp", "a b-c"},
                      StemCase{"no_dot_at_all", "plain", "plain"}),
    CaseName());

TEST(OutputPath, IsBesideTheProgram) {
    EXPECT_EQ(output_path_for("/opt/tools/bmp2planes"), "/opt/tools/code.c");
    EXPECT_EQ(output_path_for("./bmp2planes"), "./code.c");
    EXPECT_EQ(output_path_for("/bmp2planes"), "/code.c");
}

TEST(OutputPath, NameFoundNowhereIsBesideTheRunningExecutable) {
    // Where the build put this test program. The system may name that
    // folder otherwise, through a link or with other separators.
    const std::filesystem::path self = std::filesystem::u8path(BMP2PLANES_TESTS_PROGRAM);
    const std::filesystem::path output =
        std::filesystem::u8path(output_path_for("no program has this name"));
    EXPECT_EQ(output.filename(), "code.c");
    EXPECT_TRUE(std::filesystem::equivalent(output.parent_path(), self.parent_path())) << output;
}

TEST(OutputPath, LongPathIsNeverCut) {
    const std::string folder = "/" + std::string(300, 'f') + "/" + std::string(300, 'g') + "/";
    EXPECT_EQ(output_path_for(folder + "bmp2planes"), folder + "code.c");
    EXPECT_EQ(symbol_stem(folder + std::string(400, 's') + ".bmp"), std::string(400, 's'));
}

} // namespace
