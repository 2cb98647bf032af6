// Declarations read back into a sprite: what the writer writes, as code.c
// holds it or as two lines of a larger file, and each refusal.
#include "declarations_reader.h"

#include "messages.h"
#include "support/test_files.h"

#include <gtest/gtest.h>

namespace {

struct AcceptedCase {
    const char* name;
    std::string text;
    std::string stem;
    ImageSize size;
    std::vector<PlaneRow> rows;
};

std::vector<AcceptedCase> accepted_cases() {
    return {
        {"example", arrow_code(), "arrow", {8, 2}, {{0xC0, 0xC0}, {0x80, 0x01}}},
        {"in_a_larger_file",
         "#include \"sprites.h\"\n// The tank, by hand.\nextern unsigned short SDtank[];\n"
         "static int x = 3;\nunsigned short SDtank[]={0x8001,0x00ff};\nint y;\n"
         "unsigned short SLtank[]={0x0001,0xff00};\n",
         "tank",
         {16, 2},
         {{0x8001, 0x0001}, {0x00FF, 0xFF00}}},
        {"laid_out_by_a_formatter",
         "unsigned long SDw[] = {\n    0x00000001,\n    0xabcdef12 };\r\n"
         "unsigned long SLw [ ] = { 0x80000000, 0x00000000 } ;",
         "w",
         {32, 2},
         {{0x00000001, 0x80000000}, {0xABCDEF12, 0}}},
        {"l_plane_first",
         "unsigned char SLa[]={0x02};\nunsigned char SDa[]={0x01};",
         "a",
         {8, 1},
         {{0x01, 0x02}}},
        {"no_rows", "unsigned char SDe[]={};\r\nunsigned char SLe[]={};", "e", {8, 0}, {}},
        {"a_name_with_a_space",
         expected_code("unsigned char", "my sprite", "0x0f", "0xf0"),
         "my sprite",
         {8, 1},
         {{0x0F, 0xF0}}},
        {"empty_name",
         expected_code("unsigned char", "", "0x01", "0x02"),
         "",
         {8, 1},
         {{0x01, 0x02}}},
        // Names the program takes from file names, as they stand: the name
        // is all that stands before the "[]={" that opens the elements.
        {"a_name_with_brackets",
         expected_code("unsigned char", "sq[1]", "0x0f", "0xf0"),
         "sq[1]",
         {8, 1},
         {{0x0F, 0xF0}}},
        {"a_name_that_holds_the_opening",
         expected_code("unsigned char", "a[]={b", "0x0f", "0xf0"),
         "a[]={b",
         {8, 1},
         {{0x0F, 0xF0}}},
        {"a_name_with_a_trailing_space",
         expected_code("unsigned char", "a ", "0x0f", "0xf0"),
         "a ",
         {8, 1},
         {{0x0F, 0xF0}}},
        {"a_line_comment_ending_in_a_type_word",
         "// rows: 2 long\nunsigned char SDa[]={0x0f,0xf0};\n// unsigned short\r\n"
         "unsigned char SLa[]={0x00,0xff};",
         "a",
         {8, 2},
         {{0x0F, 0x00}, {0xF0, 0xFF}}},
        {"the_type_on_the_line_before",
         "unsigned char\n  SDa[]={0x01};\nunsigned char // the L plane\nSLa[]={0x02};",
         "a",
         {8, 1},
         {{0x01, 0x02}}},
        {"most_rows",
         expected_code("unsigned char", "t", repeated("0xff", 128), repeated("0x01", 128)),
         "t",
         {8, 128},
         std::vector<PlaneRow>(128, PlaneRow{0xFF, 0x01})},
    };
}

class AcceptedDeclarations : public ::testing::TestWithParam<AcceptedCase> {};

TEST_P(AcceptedDeclarations, GiveTheSprite) {
    const AcceptedCase& c = GetParam();
    std::string stem = "?";
    ImageSize size;
    PlaneTable table;
    ASSERT_EQ(read_declarations(c.text, stem, size, table), DeclarationsOutcome::ok);
    EXPECT_EQ(stem, c.stem);
    EXPECT_EQ(size.width, c.size.width);
    ASSERT_EQ(size.height, c.size.height);
    for (std::size_t row = 0; row < c.rows.size(); ++row) {
        EXPECT_EQ(table.rows[row].d_mask, c.rows[row].d_mask) << "row " << row;
        EXPECT_EQ(table.rows[row].l_mask, c.rows[row].l_mask) << "row " << row;
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, AcceptedDeclarations, ::testing::ValuesIn(accepted_cases()),
                         CaseName());

struct RefusedCase {
    const char* name;
    std::string text;
    DeclarationsOutcome outcome;
};

std::vector<RefusedCase> refused_cases() {
    using O = DeclarationsOutcome;
    const std::string l_line = "\r\nunsigned char SLa[]={0x01};";
    return {
        {"empty", "", O::no_arrays},
        {"prose", "Some SD card text, and SLR cameras.", O::no_arrays},
        {"l_plane_without_the_trailing_space", "unsigned char SDa []={0x01};" + l_line,
         O::no_l_array},
        {"a_commented_type", "// unsigned char\nSDa[]={0x01};" + l_line, O::bad_type},
        {"only_externs", "extern unsigned char SDa[];\nextern unsigned char SLa[];", O::no_arrays},
        {"l_plane_alone", "unsigned char SLa[]={0x01};", O::no_d_array},
        {"d_plane_alone", "unsigned char SDa[]={0x01};", O::no_l_array},
        {"l_plane_of_another_name", "unsigned char SDa[]={0x01};unsigned char SLb[]={0x01};",
         O::no_l_array},
        {"int", "int SDa[]={0x01};\r\nint SLa[]={0x01};", O::bad_type},
        {"signed_char", "signed char SDa[]={0x01};" + l_line, O::bad_type},
        {"unsigned_long_long", "unsigned long long SDa[]={0x01};" + l_line, O::bad_type},
        {"no_type", "SDa[]={0x01};" + l_line, O::bad_type},
        {"types_differ", "unsigned short SDa[]={0x0001};" + l_line, O::types_differ},
        {"no_semicolon", "unsigned char SDa[]={0x01}" + l_line, O::bad_syntax},
        {"trailing_comma", "unsigned char SDa[]={0x01,};" + l_line, O::bad_element},
        {"missing_comma", "unsigned char SDa[]={0x01 0x02};" + l_line, O::bad_syntax},
        {"decimal", "unsigned char SDa[]={1};" + l_line, O::bad_element},
        {"upper_case_digits", "unsigned char SDa[]={0xFF};" + l_line, O::bad_element},
        {"upper_case_x", "unsigned char SDa[]={0X01};" + l_line, O::bad_element},
        {"no_digits", "unsigned char SDa[]={0x};" + l_line, O::bad_element},
        {"too_wide_for_char", "unsigned char SDa[]={0x100};" + l_line, O::element_too_wide},
        {"too_wide_for_short", "unsigned short SDa[]={0x00001};\nunsigned short SLa[]={0x0001};",
         O::element_too_wide},
        {"too_short", "unsigned char SDa[]={0x1};" + l_line, O::element_too_short},
        {"rows_differ", "unsigned char SDa[]={0x01,0x02};" + l_line, O::rows_differ},
        {"too_many_rows",
         expected_code("unsigned char", "t", repeated("0xff", 129), repeated("0x01", 129)),
         O::too_many_rows},
    };
}

class RefusedDeclarations : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedDeclarations, SayWhatIsWrong) {
    const RefusedCase& c = GetParam();
    std::string stem;
    ImageSize size;
    PlaneTable table;
    EXPECT_EQ(read_declarations(c.text, stem, size, table), c.outcome);
    EXPECT_STRNE(message_for(c.outcome), "");
}

INSTANTIATE_TEST_SUITE_P(Texts, RefusedDeclarations, ::testing::ValuesIn(refused_cases()),
                         CaseName());

} // namespace
