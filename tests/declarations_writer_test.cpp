// The exact text of code.c, the names it gives the arrays, and where it goes.
#include "code_file.h"
#include "declarations_writer.h"
#include "support/test_files.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace {

// An image's rows and stem, with the text that must come out for them, byte for byte.
struct TextCase {
    const char* name;
    // Its height must equal the number of rows below, as the writer goes by the height and the
    // test fills the table from the rows.
    ImageSize size;
    std::vector<PlaneRow> rows;
    std::string stem;
    // Written out here or put together from plain strings, not taken from the writer, or the test
    // would compare the writer with itself.
    std::string expected;
};

// The longest text there is, with a stem longer than any file name: 128
// rows of eight-digit elements.
TextCase fullest_case() {
    // The same stem goes into the image and the expected text, so a name cut short in either array
    // shows.
    const std::string stem(300, 's');
    // The L element starts with a zero, which must be kept: 32-bit elements have eight digits
    // whatever their value.
    return {"fullest",
            {32, 128},
            std::vector<PlaneRow>(128, PlaneRow{0xFFFFFFFF, 0x01234567}),
            stem,
            "unsigned long SD" + stem + "[]={" + repeated("0xffffffff", 128) +
                "};\r\nunsigned long SL" + stem + "[]={" + repeated("0x01234567", 128) + "};"};
}

// Elements are padded to their width, with two, four or eight hex digits, so 0 at width 32 is
// 0x00000000. Stems go in unchanged, even where the result is no C name, and an empty one leaves
// just SD[] and SL[].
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

class DeclarationsText : public ::testing::TestWithParam<TextCase> {};

// The count of rows reaches the writer through c.size alone; rows of the table past that height
// must not appear in the text.
TEST_P(DeclarationsText, IsByteExact) {
    const TextCase& c = GetParam();
    PlaneTable table;
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
        table.rows[i] = c.rows[i];
    }
    EXPECT_EQ(declarations_text(c.stem, c.size, table), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Images, DeclarationsText, ::testing::ValuesIn(text_cases()), CaseName());

// Cast to one type, as the two systems' calls return different ones. The tests run in the process
// that writes, so this is the id found in the writer's temporary names.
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
    // Numbers 0 to taken - 1 are in use, so `taken` is itself the first free number, as long as it
    // is below a hundred.
    unsigned taken;
    WriteOutcome outcome; // cannot_write: no free name is left
};

// The name a temporary file beside code.c takes in this process.
std::string name(unsigned number) {
    // In process 1234, number 0 gives "code.c.tmp1234_0". This must match the writer's own scheme:
    // with another pattern the files set up by the tests would block nothing.
    return "code.c.tmp" + std::to_string(this_process_id()) + "_" + std::to_string(number);
}

// The temporary file's name, as the run hands it over for the replace.
std::string temporary_used;

// Set as before_replacing, so it sees the temporary path while that file still has its temporary
// name; after the replace the folder no longer shows which number was used.
void note_temporary(const std::string& temporary_path) {
    temporary_used = temporary_path;
}

// The folder fixture is already a googletest Test, so the case is added through
// WithParamInterface; TestWithParam would bring in a second Test base.
class TemporaryName : public InTemporaryFolder, public ::testing::WithParamInterface<TakenCase> {
  protected:
    void TearDown() override {
        // The hook is global and would outlive this test. It is cleared here and not in the test
        // body, because TearDown also runs after a failed assertion.
        before_replacing = nullptr;
        InTemporaryFolder::TearDown();
    }
};

// The first free number below a hundred takes the text, and becomes code.c.
TEST_P(TemporaryName, IsTheFirstFreeNumberAndLeavesTakenOnesAlone) {
    // Each file has its own number as content, so the check after the write can tell if one was
    // overwritten or moved.
    for (unsigned number = 0; number < GetParam().taken; ++number) {
        write_file(folder / name(number), "taken " + std::to_string(number));
    }
    PlaneTable table;
    table.rows[0] = {0x80, 0x80};
    // Left over from the case before, the path could pass for this one's; cleared, it stays empty
    // if the hook is not called.
    temporary_used.clear();
    before_replacing = note_temporary;
    EXPECT_EQ(write_declarations(utf8_path(folder / "bmp2planes"), "x.bmp", {8, 1}, table),
              GetParam().outcome);
    const bool written = GetParam().outcome == WriteOutcome::ok;
    // With one name taken, the path must end in number 1. With a hundred taken there is no
    // temporary file, so the hook must not have run.
    EXPECT_EQ(temporary_used, written ? utf8_path(folder / name(GetParam().taken)) : "");
    EXPECT_EQ(read_file(folder / "code.c"), written ? one_row_code("x") : "<missing>");
    for (unsigned number = 0; number < GetParam().taken; ++number) {
        EXPECT_EQ(read_file(folder / name(number)), "taken " + std::to_string(number));
    }
    // Only code.c may be new: a temporary file left behind, after success or refusal, would make
    // the count too high.
    EXPECT_EQ(folder_entries(folder).size(), GetParam().taken + (written ? 1 : 0));
}

// The cases stand at both ends of the range: with 99 taken, number 99 is still free, and with 100
// the write must fail and leave no code.c.
INSTANTIATE_TEST_SUITE_P(
    Folders, TemporaryName,
    ::testing::Values(TakenCase{"none_taken", 0, WriteOutcome::ok},
                      TakenCase{"first_taken", 1, WriteOutcome::ok},
                      TakenCase{"all_but_the_last_taken", 99, WriteOutcome::ok},
                      TakenCase{"all_hundred_taken", 100, WriteOutcome::cannot_write}),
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
    // Number 1 was used for the write and has become code.c, so it must not be listed.
    EXPECT_EQ(folder_entries(folder), (std::vector<std::string>{"code.c", name(0)}));
}

struct StemCase {
    const char* name;
    std::string image_path;
    std::string stem;
};

class Stem : public ::testing::TestWithParam<StemCase> {};

// The folders are dropped before the first dot is looked for. In "/art/my.art/tank.bmp" the dot in
// "my.art" therefore does not count, and the stem is "tank".
TEST_P(Stem, IsFileNameUpToFirstDot) {
    EXPECT_EQ(symbol_stem(GetParam().image_path), GetParam().stem);
}

// A name that starts with a dot gives an empty stem, which is accepted: the arrays are then called
// SD and SL.
INSTANTIATE_TEST_SUITE_P(
    Paths, Stem,
    ::testing::Values(StemCase{"plain_name", "arrow.bmp", "arrow"},
                      StemCase{"first_dot_ends_it", "tank.small.bmp", "tank"},
                      StemCase{"dot_in_folder", "/art/my.art/tank.bmp", "tank"},
                      StemCase{"no_extension_in_dotted_folder", "my.art/noext", "noext"},
                      StemCase{"leading_dot", "art/.hidden.bmp", ""},
                      StemCase{"space_and_hyphen", "a b-c.bmp", "a b-c"},
                      StemCase{"no_dot_at_all", "plain", "plain"},
                      StemCase{"long_path_never_cut",
                               "/" + std::string(300, 'f') + "/" + std::string(300, 'g') + "/" +
                                   std::string(400, 's') + ".bmp",
                               std::string(400, 's')}),
    CaseName());

// The last part of the program's path is replaced by code.c and the rest stays as given, so "./"
// is kept and a program in the root folder gives "/code.c".
TEST(OutputPath, IsBesideTheProgram) {
    EXPECT_EQ(output_path_for("/opt/tools/bmp2planes"), "/opt/tools/code.c");
    EXPECT_EQ(output_path_for("./bmp2planes"), "./code.c");
    EXPECT_EQ(output_path_for("/bmp2planes"), "/code.c");
}

TEST(OutputPath, NameFoundNowhereIsBesideTheRunningExecutable) {
    // Where the build put this test program. The system may name that
    // folder otherwise, through a link or with other separators.
    const std::filesystem::path self = std::filesystem::u8path(BMP2PLANES_TESTS_PROGRAM);
    // This name has no folder to take over, so the path has to come from the running executable.
    const std::filesystem::path output =
        std::filesystem::u8path(output_path_for("no program has this name"));
    EXPECT_EQ(output.filename(), "code.c");
    // Compares the folders on disk and not their spelling, so both must exist when the test runs.
    EXPECT_TRUE(std::filesystem::equivalent(output.parent_path(), self.parent_path())) << output;
}

TEST(OutputPath, LongPathIsNeverCut) {
    // The folder part alone is 603 characters, so a fixed buffer of 512 would cut it.
    const std::string folder = "/" + std::string(300, 'f') + "/" + std::string(300, 'g') + "/";
    EXPECT_EQ(output_path_for(folder + "bmp2planes"), folder + "code.c");
}

} // namespace
