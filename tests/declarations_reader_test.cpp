// Declarations read back into a sprite: the writer's own text, whatever its
// name holds, and the two arrays as people write them in C; each refusal,
// with the line it names.
#include "declarations_reader.h"

#include "declarations_writer.h"
#include "messages.h"
#include "support/test_files.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// One text that reads, with the sprite it must give. The fields are filled by position in
// accepted_cases(), so a new field belongs at the end, with a default, as refused_whole has; the
// lists that leave it out then keep their meaning.
struct AcceptedCase {
    const char* name;
    // Handed unchanged to both readers, read_declarations() and read_all_declarations().
    std::string text;
    // The bytes wanted between SD or SL and the opening bracket: "SDtank[]" gives "tank", and
    // "SD[]" in the writer's own text gives an empty stem.
    std::string stem;
    // Width comes from the element type and height from the number of elements: two unsigned short
    // elements in each array make {16, 2}. An empty pair of arrays is still a sprite, of height 0.
    ImageSize size;
    // Row i joins element i of the SD array with element i of the SL array, the D mask first.
    // SDa[2]={1,2} with SLa[0x2]={3,4} therefore gives {{1, 3}, {2, 4}}, whichever array stands
    // first in the text.
    std::vector<PlaneRow> rows;
    // A refused pair before the sprite: the text read whole is refused.
    bool refused_whole = false;
};

// A pair laid out by hand, so that it is read as C and not as the writer's
// text: `type` before each name, and the elements as given.
std::string by_hand(const std::string& type, const std::string& stem, const std::string& d,
                    const std::string& l) {
    // For "unsigned char", "a", "0x01" and "0x02" this gives "unsigned char SDa[] = {0x01};" and
    // the SL line below it, each ended by a plain LF. The spaces around the equals sign are what
    // set it apart from the writer's text, which has "[]={" with no space and CR LF between the
    // two lines. Elements go in untouched, so a caller can pass a trailing comma, a suffix or an
    // octal number.
    return type + " SD" + stem + "[] = {" + d + "};\n" + type + " SL" + stem + "[] = {" + l +
           "};\n";
}

// U+FEFF in UTF-8, three bytes that some editors put at the start of a text. The cases place it
// before the writer's text and before a pair laid out by hand, and neither the stem nor the type
// may take it in.
const std::string BOM = "\xEF\xBB\xBF";
// U+00A0 in UTF-8, which pasted text can hold in place of a space. The reader must take these two
// bytes as a gap between words, although bytes above 0x7F can also be part of a name, as the
// name_bytes case shows.
const std::string NBSP = "\xC2\xA0";

// Each entry becomes a test of its own. The first group is in the writer's exact form, where a
// stem may hold spaces, brackets, comment signs or a line break; the second is C in its many
// layouts; the third holds text that a compiler would skip.
std::vector<AcceptedCase> accepted_cases() {
    // The two masks differ, so a reader that swapped the planes, or filled both from one array,
    // would fail each case that expects this row.
    const std::vector<PlaneRow> one{{0x01, 0x02}};
    // The pair that must be read in the cases that also hold a copy to be skipped.
    const std::string live = by_hand("unsigned char", "a", "0x01", "0x02");
    // The same two names as in `live`, with other values. If the reader took in a copy that is
    // commented out or under #if 0, the result would be 0xff masks or a second definition of SDa,
    // and the case would fail either way. Its first line is 28 characters long with its line
    // break, and the case of the continued line comment cuts it there by that count; a change to
    // this text must change the 28 too.
    const std::string old = "unsigned char SDa[]={0xff};\nunsigned char SLa[]={0xff};\n";
    // Exactly the longest stem that is accepted. The refused cases use one byte more, so that the
    // two together fix the limit.
    const std::string long_stem(MAX_STEM_BYTES, 'n');
    // In each list come the name, text, stem, size and rows. The numbers follow C: 017 is 15,
    // 0b101 is 5 and 0377 is 255, the widest 8-bit value. One case sets refused_whole: its SDa
    // holds 0x100, which needs nine bits, so the reader of one sprite passes over pair a and gives
    // b, while the reader of the whole text refuses it.
    return {
        // The writer's own text, whatever its name holds.
        {"example", arrow_code(), "arrow", {8, 2}, {{0xC0, 0xC0}, {0x80, 0x01}}},
        {"no_rows", "unsigned char SDe[]={};\r\nunsigned char SLe[]={};", "e", {8, 0}, {}},
        {"a_name_with_a_space",
         expected_code("unsigned char", "my sprite", "0x0f", "0xf0"),
         "my sprite",
         {8, 1},
         {{0x0F, 0xF0}}},
        {"empty_name", expected_code("unsigned char", "", "0x01", "0x02"), "", {8, 1}, one},
        {"a_name_with_brackets",
         expected_code("unsigned char", "sq[1]", "0x0f", "0xf0"),
         "sq[1]",
         {8, 1},
         {{0x0F, 0xF0}}},
        {"a_name_that_holds_the_opening",
         expected_code("unsigned char", "a[]={b", "0x01", "0x02"),
         "a[]={b",
         {8, 1},
         one},
        {"a_name_with_a_trailing_space",
         expected_code("unsigned char", "a ", "0x01", "0x02"),
         "a ",
         {8, 1},
         one},
        {"a_name_with_a_type_word_and_a_comment",
         expected_code("unsigned short", "my char//", "0x0001", "0x0002"),
         "my char//",
         {16, 1},
         one},
        {"a_name_with_a_comment_and_a_line_break",
         expected_code("unsigned char", "a /* b\n#if 0", "0x01", "0x02"),
         "a /* b\n#if 0",
         {8, 1},
         one},
        {"the_longest_name",
         expected_code("unsigned char", long_stem, "0x01", "0x02"),
         long_stem,
         {8, 1},
         one},
        {"lf_between_the_lines",
         "unsigned char SDa b[]={0x01};\nunsigned char SLa b[]={0x02};",
         "a b",
         {8, 1},
         one},
        {"cr_between_the_lines",
         "unsigned char SDa b[]={0x01};\runsigned char SLa b[]={0x02};",
         "a b",
         {8, 1},
         one},
        {"spaces_and_a_mark_around_it",
         BOM + "\r\n " + expected_code("unsigned long", "a b", "0x00000001", "0x00000002") +
             "\r\n\n",
         "a b",
         {32, 1},
         one},
        {"most_rows",
         expected_code("unsigned char", "t", repeated("0xff", 128), repeated("0x01", 128)),
         "t",
         {8, 128},
         std::vector<PlaneRow>(128, PlaneRow{0xFF, 0x01})},

        // C as people write it.
        {"in_a_larger_file",
         "#include \"sprites.h\"\n// The tank, by hand.\nextern unsigned short SDtank[];\n"
         "static int x = 3;\nunsigned short SDtank[]={0x8001,0x00ff};\nint y = SDtank[0];\n"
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
        {"spaces_before_the_brackets",
         "unsigned char SDarrow [] = {0x01};\nunsigned char SLarrow []={0x02};",
         "arrow",
         {8, 1},
         one},
        {"l_plane_first",
         "unsigned char SLa[]={0x02};\nunsigned char SDa[]={0x01};",
         "a",
         {8, 1},
         one},
        {"tabs_and_crs_between_words",
         "unsigned\tchar\rSDa\t[\r]\t=\r{\t0x01\r}\t;\n" +
             std::string("unsigned char SLa[]={0x02};"),
         "a",
         {8, 1},
         one},
        {"no_break_spaces",
         "unsigned" + NBSP + "char" + NBSP + "SDa[]" + NBSP + "=" + NBSP +
             "{0x01};\nunsigned char SLa[]={0x02};",
         "a",
         {8, 1},
         one},
        {"a_byte_order_mark", BOM + live, "a", {8, 1}, one},
        {"name_bytes",
         by_hand("unsigned char", "az_AZ09\xC3\x80", "0x01", "0x02"),
         "az_AZ09\xC3\x80",
         {8, 1},
         one},
        {"qualifiers",
         "static const unsigned char SDa[]={0x01};\nvolatile char unsigned SLa[]={0x02};",
         "a",
         {8, 1},
         one},
        {"uint8_t", by_hand("const uint8_t", "a", "0x01", "0x02"), "a", {8, 1}, one},
        {"uint16_t", by_hand("static const uint16_t", "a", "0x0001", "0x0002"), "a", {16, 1}, one},
        {"uint32_t", by_hand("uint32_t", "a", "1", "2"), "a", {32, 1}, one},
        {"types_with_int",
         "unsigned short int SDa[] = {1};\nshort unsigned SLa[] = {2};",
         "a",
         {16, 1},
         one},
        {"unsigned_long_int", by_hand("unsigned long int", "a", "1", "2"), "a", {32, 1}, one},
        {"types_of_one_width",
         "uint8_t SDa[] = {1};\nunsigned char SLa[] = {2};",
         "a",
         {8, 1},
         one},
        {"numbers_as_c_writes_them",
         by_hand("unsigned char", "n", "0xFF,0X0f,10,017,0b101,0B11,0,1u,2U,3L,4ul,5LLU,6llu,7Ul",
                 "0,0,0,0,0,0,0,0,0,0,0,0,0,0"),
         "n",
         {8, 14},
         {{0xFF, 0},
          {0x0F, 0},
          {10, 0},
          {017, 0},
          {5, 0},
          {3, 0},
          {0, 0},
          {1, 0},
          {2, 0},
          {3, 0},
          {4, 0},
          {5, 0},
          {6, 0},
          {7, 0}}},
        {"widest_values",
         by_hand("uint32_t", "w", "0xffffffff", "4294967295"),
         "w",
         {32, 1},
         {{0xFFFFFFFF, 0xFFFFFFFF}}},
        {"widest_short",
         by_hand("uint16_t", "w", "0xFFFF", "65535"),
         "w",
         {16, 1},
         {{0xFFFF, 0xFFFF}}},
        {"widest_char", by_hand("uint8_t", "w", "0xff", "0377"), "w", {8, 1}, {{0xFF, 0xFF}}},
        {"trailing_commas", by_hand("unsigned char", "a", "0x01,", "0x02 ,"), "a", {8, 1}, one},
        {"sizes_in_the_brackets",
         "unsigned char SDa[2]={1,2};\nunsigned char SLa[0x2]={3,4};",
         "a",
         {8, 2},
         {{1, 3}, {2, 4}}},
        {"no_rows_with_a_size", "uint8_t SDe[0] = {};\nuint8_t SLe[] = {};", "e", {8, 0}, {}},
        {"a_size_from_a_macro",
         "#define ROWS 1\nuint8_t SDa[ROWS] = {1};\nuint8_t SLa[ROWS] = {2};",
         "a",
         {8, 1},
         one},
        {"comments_everywhere",
         "unsigned /* a */ char // b\n SDa /* c */ [ /**/ ] /* d */ = // e\n { /* 0x02, */ 0x01 "
         "/* f */ , // g\n } /* h */ ;\nunsigned char SLa[] /* x */ = {0x02};",
         "a",
         {8, 1},
         one},
        {"attribute_words",
         "const uint8_t PROGMEM SDa[] = {1};\nconst uint8_t SLa[] PROGMEM = {2};",
         "a",
         {8, 1},
         one},
        {"attributes",
         "__attribute__((section(\".x\"), aligned(4))) static const unsigned char SDa[] = {1};\n"
         "unsigned char __attribute__((aligned(4))) SLa[] __attribute__((used)) = {2};",
         "a",
         {8, 1},
         one},
        {"two_declarators", "unsigned char SDa[] = {1}, SLa[] = {2};", "a", {8, 1}, one},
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
         one},
        {"the_first_pair", live + by_hand("unsigned char", "b", "3", "4"), "a", {8, 1}, one},
        {"the_first_pair_that_reads",
         "unsigned char SDa[]={0x100};\nunsigned char SLa[]={1};\n" +
             by_hand("uint8_t", "b", "1", "2"),
         "b",
         {8, 1},
         one,
         true},

        // What is not compiled is not read.
        {"a_commented_copy",
         "// unsigned char SDa[]={0xff};\n// unsigned char SLa[]={0xff};\n" + live,
         "a",
         {8, 1},
         one},
        {"a_copy_in_a_block_comment", "/*\n" + old + "*/\n" + live, "a", {8, 1}, one},
        {"a_line_comment_continued", "// old: \\\n" + old.substr(0, 28) + live, "a", {8, 1}, one},
        {"a_copy_under_if_0", "#if 0\n" + old + "#endif\n" + live, "a", {8, 1}, one},
        {"nested_groups_under_if_0",
         "#  if 0 // old\n#ifdef X\n" + old + "#endif\n" + old + "#else\n" + live + "#endif\n",
         "a",
         {8, 1},
         one},
        {"an_ifndef_under_if_0",
         "#if 0\n#ifndef X\n#endif\n" + old + "#endif\n" + live,
         "a",
         {8, 1},
         one},
        {"an_unclosed_bracket_before", "unsigned char SDx[\n" + live, "a", {8, 1}, one},
        {"the_else_of_if_1", "#if 1\n" + live + "#else\n" + old + "#endif\n", "a", {8, 1}, one},
        {"the_elif_of_if_0",
         "#if 0\n" + old + "#elif 1\n" + live + "#else\n" + old + "#endif\n",
         "a",
         {8, 1},
         one},
        {"elements_under_if_0",
         "uint8_t SDa[] = {\n#if 0\n 0xff,\n#endif\n 1};\nuint8_t SLa[] = {2};",
         "a",
         {8, 1},
         one},
        {"a_copy_in_a_string",
         "const char* s = \"unsigned char SDa[]={0xff};\";\n"
         "const char* t = \"SLa[]={0xff};\\\"\";\n" +
             live,
         "a",
         {8, 1},
         one},
        {"a_copy_in_a_directive",
         "#define OLD unsigned char SDa[]={0xff}; \\\n SLa[]={0xff};\n" + live,
         "a",
         {8, 1},
         one},
    };
}

// The sprite a reader gave is the one wanted: its name, its size, and each
// row's two masks.
void expect_sprite(const DeclaredSprite& read, const DeclaredSprite& wanted) {
    // The name and width checks let the function go on after a failure, so one run shows as many
    // differences as it can.
    EXPECT_EQ(read.stem, wanted.stem);
    EXPECT_EQ(read.size.width, wanted.size.width) << wanted.stem;
    // A wrong height ends this function but not the test that called it, as ASSERT returns from
    // the function it stands in. A caller that goes on to use the sprite must not count on it
    // having matched.
    ASSERT_EQ(read.size.height, wanted.size.height) << wanted.stem;
    // Height and the number of rows are separate values in a DeclaredSprite and could disagree.
    // Equal lengths are needed here, because the loop below indexes both vectors by one counter.
    ASSERT_EQ(read.rows.size(), wanted.rows.size()) << wanted.stem;
    for (std::size_t row = 0; row < read.rows.size(); ++row) {
        // The stem and row number go into the message, since one test may compare several sprites
        // of many rows.
        EXPECT_EQ(read.rows[row].d_mask, wanted.rows[row].d_mask) << wanted.stem << " row " << row;
        EXPECT_EQ(read.rows[row].l_mask, wanted.rows[row].l_mask) << wanted.stem << " row " << row;
    }
}

// Holds no state of its own; the case comes from GetParam().
class AcceptedDeclarations : public ::testing::TestWithParam<AcceptedCase> {};

// Reads the same text in two ways, first as a single sprite and then as a set, and holds both
// results against one wanted sprite. The two readers must agree, apart from the case marked
// refused_whole.
TEST_P(AcceptedDeclarations, GiveTheSprite) {
    const AcceptedCase& c = GetParam();
    // Put in the form that the set reader gives, so that expect_sprite() serves both readers.
    const DeclaredSprite wanted{c.stem, c.size, c.rows};
    // Not empty at the start, so the case with an empty name shows that the reader really stored
    // "" and did not just leave the string alone.
    std::string stem = "?";
    ImageSize size;
    PlaneTable table;
    // A value that no success may leave behind: the check for 0 below passes only if the reader
    // wrote to `line`.
    std::size_t line = 99;
    // Fatal, because the stem, size and table are worth comparing only after a successful read. On
    // a failure the message adds the line that the reader named, which leads to the spot in the
    // case's text.
    ASSERT_EQ(read_declarations(c.text, stem, size, table, &line), DeclarationsOutcome::ok)
        << message_for(DeclarationsOutcome::ok, line) << " line " << line;
    EXPECT_EQ(line, 0U);
    // A height past the table's is reported, not read past.
    expect_sprite({stem, size, {table.rows, table.rows + std::min(size.height, MAX_ROWS)}}, wanted);
    // The page reads every sprite: this one is the text's first.
    std::vector<DeclaredSprite> sprites;
    // Here the single reader has already found a later pair that reads, while the set reader must
    // refuse the text for its earlier bad pair. There is then no sprite to compare, so the test
    // ends here.
    if (c.refused_whole) {
        EXPECT_NE(read_all_declarations(c.text, sprites), DeclarationsOutcome::ok);
        return;
    }
    ASSERT_EQ(read_all_declarations(c.text, sprites), DeclarationsOutcome::ok);
    // Only the first sprite is compared, as a text may hold more pairs: the_first_pair has b after
    // a. SetOfDeclarations checks whole sets.
    expect_sprite(sprites.front(), wanted);
}

// An entry added to accepted_cases() becomes a test with no change here. Its name must be unlike
// the others in the list, as googletest does not accept two tests of one name in a suite.
INSTANTIATE_TEST_SUITE_P(Texts, AcceptedDeclarations, ::testing::ValuesIn(accepted_cases()),
                         CaseName());

// One text that must be refused, with the reason and the place to be reported.
struct RefusedCase {
    const char* name;
    std::string text;
    DeclarationsOutcome outcome;
    // Counted from 1. It is 0 where the fault lies in no one line: a text with no arrays, or one
    // that is too large.
    std::size_t line;
};

// Each text has one fault, in a pair that would otherwise read, so the outcome can be traced to
// that fault.
std::vector<RefusedCase> refused_cases() {
    using O = DeclarationsOutcome;
    const std::string l_line = "\r\nunsigned char SLa[]={0x01};";
    const std::string d_line = "unsigned char SDa[]={0x01};\r\n";
    // One byte over the limit that long_stem meets in accepted_cases().
    const std::string too_long(MAX_STEM_BYTES + 1, 'n');
    std::string rows_on_lines;
    for (int row = 0; row <= 128; ++row) {
        rows_on_lines += "1,\n";
    }
    return {
        {"empty", "", O::no_arrays, 0},
        {"prose", "Some SD card text, and SLR cameras.", O::no_arrays, 0},
        {"only_externs", "extern unsigned char SDa[];\nextern unsigned char SLa[];", O::no_arrays,
         0},
        {"only_comments", "// unsigned char SDa[]={1};\n/* unsigned char SLa[]={1}; */",
         O::no_arrays, 0},
        {"only_under_if_0", "#if 0\nunsigned char SDa[]={1};\nunsigned char SLa[]={1};\n#endif",
         O::no_arrays, 0},
        {"an_if_0_left_open", d_line + "#if 0\nunsigned char SLa[]={1};", O::no_l_array, 1},
        {"l_plane_alone", "\nunsigned char SLa[]={0x01};", O::no_d_array, 2},
        {"d_plane_alone", "\n\nunsigned char SDa[]={0x01};", O::no_l_array, 3},
        {"l_plane_of_another_name", "unsigned char SDa[]={0x01};unsigned char SLb[]={0x01};",
         O::no_l_array, 1},
        {"a_commented_type", "// unsigned char\nSDa[]={0x01};" + l_line, O::bad_type, 2},
        {"no_type", "SDa[]={0x01};" + l_line, O::bad_type, 1},
        {"a_pointer", "unsigned char *SDa[]={0x01};" + l_line, O::bad_type, 1},
        {"int", "\nint SDa[]={0x01};\r\nint SLa[]={0x01};", O::type_width_varies, 2},
        {"unsigned_int", "unsigned int SDa[]={0x01};" + l_line, O::type_width_varies, 1},
        {"unsigned", "unsigned SDa[]={0x01};" + l_line, O::type_width_varies, 1},
        {"int_in_the_l_plane", d_line + "int SLa[]={0x01};", O::type_width_varies, 2},
        {"char", "char SDa[]={0x01};" + l_line, O::bad_type, 1},
        {"int_int", "int int SDa[]={0x01};" + l_line, O::bad_type, 1},
        {"signed_char", "signed char SDa[]={0x01};" + l_line, O::bad_type, 1},
        {"unsigned_unsigned_char", "unsigned unsigned char SDa[]={0x01};" + l_line, O::bad_type, 1},
        {"unsigned_char_int", "unsigned char int SDa[]={0x01};" + l_line, O::bad_type, 1},
        {"unsigned_long_long", "unsigned long long SDa[]={0x01};" + l_line, O::bad_type, 1},
        {"uint8_t_and_char", "uint8_t char SDa[]={0x01};" + l_line, O::bad_type, 1},
        {"uint8_t_twice", "uint8_t uint8_t SDa[]={0x01};" + l_line, O::bad_type, 1},
        {"uint64_t", "uint64_t SDa[]={0x01};" + l_line, O::bad_type, 1},
        {"types_differ", "unsigned short SDa[]={0x0001};" + l_line, O::types_differ, 2},
        {"no_semicolon", "unsigned char SDa[]={0x01}" + l_line, O::expected_semicolon, 1},
        {"missing_comma", "unsigned char SDa[]={0x01\n 0x02};" + l_line, O::expected_comma, 1},
        {"cut_short", d_line + "unsigned char SLa[]={0x01,", O::bad_element, 2},
        {"no_digits", "unsigned char SDa[]={0x};" + l_line, O::bad_element, 1},
        {"no_binary_digits", "unsigned char SDa[]={0b};" + l_line, O::bad_element, 1},
        {"not_hex", "unsigned char SDa[]={0x0g};" + l_line, O::bad_element, 1},
        {"not_octal", "unsigned char SDa[]={08};" + l_line, O::bad_element, 1},
        {"not_binary", "unsigned char SDa[]={0b12};" + l_line, O::bad_element, 1},
        {"a_fraction", "unsigned char SDa[]={1.5};" + l_line, O::bad_element, 1},
        {"negative", "unsigned char SDa[]={-1};" + l_line, O::bad_element, 1},
        {"a_name", "unsigned char SDa[]={x};" + l_line, O::bad_element, 1},
        {"a_string", "unsigned char SDa[]={\"x\"};" + l_line, O::bad_element, 1},
        {"two_commas", "unsigned char SDa[]={1,,2};" + l_line, O::bad_element, 1},
        {"a_bad_suffix", "unsigned char SDa[]={1lL};" + l_line, O::bad_element, 1},
        {"two_unsigned_suffixes", "unsigned char SDa[]={1ulu};" + l_line, O::bad_element, 1},
        {"too_wide_for_char", "unsigned char SDa[]={0x100};" + l_line, O::element_too_wide, 1},
        {"too_wide_in_decimal", "uint8_t SDa[]={1,\n256};" + l_line, O::element_too_wide, 2},
        {"too_wide_in_binary", "uint8_t SDa[]={0b111111111};" + l_line, O::element_too_wide, 1},
        {"too_wide_for_short", "unsigned short SDa[]={0x10000};\nunsigned short SLa[]={0x0001};",
         O::element_too_wide, 1},
        {"too_wide_for_long", "uint32_t SDa[]={0x100000000};\nuint32_t SLa[]={1};",
         O::element_too_wide, 1},
        {"far_too_wide", "uint32_t SDa[]={99999999999999999999999};\nuint32_t SLa[]={1};",
         O::element_too_wide, 1},
        {"a_size_too_large", "unsigned char SDa[2]={0x01};" + l_line, O::size_differs, 1},
        {"a_size_too_small", d_line + "unsigned char SLa[0]={0x01};", O::size_differs, 2},
        {"rows_differ", "unsigned char SDa[]={0x01,0x02};" + l_line, O::rows_differ, 2},
        {"too_many_rows", "uint8_t SDa[]={\n" + rows_on_lines + "};" + l_line, O::too_many_rows,
         130},
        {"too_many_rows_as_written",
         expected_code("unsigned char", "t", repeated("0xff", 129), repeated("0x01", 129)),
         O::too_many_rows, 1},
        {"the_l_plane_twice",
         "unsigned char SDe[]={0x01};\r\nunsigned char SLe[]={0x01};\r\nunsigned char "
         "SLe[]={0x01};",
         O::defined_twice, 3},
        {"two_branches_of_ifdef",
         "#ifdef BIG\n" + d_line + "#else\n" + d_line + "#endif\n" + l_line, O::defined_twice, 4},
        {"the_d_plane_twice", d_line + "\n" + d_line + l_line, O::defined_twice, 3},
        {"a_name_too_long", by_hand("uint8_t", too_long, "1", "2"), O::name_too_long, 1},
        {"a_name_too_long_as_written", expected_code("unsigned char", too_long, "0x01", "0x02"),
         O::name_too_long, 1},
        {"a_text_too_large",
         arrow_code() + std::string(MAX_DECLARATIONS_BYTES + 1 - arrow_code().size(), ' '),
         O::text_too_large, 0},
    };
}

// Like AcceptedDeclarations, a bare fixture that carries one case.
class RefusedDeclarations : public ::testing::TestWithParam<RefusedCase> {};

// Both readers must give the same outcome and the same line. That holds here because these texts
// have no second pair that reads, which the single reader could turn to.
TEST_P(RefusedDeclarations, SayWhatIsWrongAndWhere) {
    const RefusedCase& c = GetParam();
    std::string stem;
    ImageSize size;
    PlaneTable table;
    // Not an expected line in any case, so a reader that forgets to report one is caught, also
    // where the wanted line is 0.
    std::size_t line = 99;
    EXPECT_EQ(read_declarations(c.text, stem, size, table, &line), c.outcome);
    EXPECT_EQ(line, c.line);
    // An outcome added without a message would leave the user with an empty error; each outcome
    // tried here must have words.
    EXPECT_STRNE(message_for(c.outcome), "");
    // A text of one pair is refused alike when all its sprites are read.
    std::vector<DeclaredSprite> sprites{{"kept", {8, 0}, {}}};
    // Set back, so that the line left by the first reader cannot pass for an answer from the
    // second.
    line = 99;
    EXPECT_EQ(read_all_declarations(c.text, sprites, &line), c.outcome);
    EXPECT_EQ(line, c.line);
    // The vector came in holding the sprite "kept". A refusal must empty it, so a caller that
    // shows the vector's contents does not take old sprites for the ones in the refused text.
    EXPECT_TRUE(sprites.empty());
}

INSTANTIATE_TEST_SUITE_P(Texts, RefusedDeclarations, ::testing::ValuesIn(refused_cases()),
                         CaseName());

// A text of several sprites, with the sprites wanted in the order they must come out.
struct SetCase {
    const char* name;
    std::string text;
    std::vector<DeclaredSprite> sprites;
};

// Goes through the real writer, so the set cases check that writer and reader fit together. The
// rows are copied into the table with no check of their number, so a sprite passed here may have
// at most MAX_ROWS of them. Its size must state the same height, as that tells the writer how many
// rows of the table to write.
std::string text_of(const DeclaredSprite& sprite) {
    PlaneTable table;
    std::copy(sprite.rows.begin(), sprite.rows.end(), table.rows);
    return declarations_text(sprite.stem, sprite.size, table);
}

// Builds one set and joins its texts in two ways, then adds texts by hand for order, unpaired
// arrays and skipped copies.
std::vector<SetCase> set_cases() {
    // Covers the three widths and a sprite with no rows. Stems and masks differ from one to the
    // next, so sprites that were dropped, swapped or merged would show.
    const std::vector<DeclaredSprite> set{
        {"ship", {8, 2}, {{0x81, 0x18}, {0xff, 0x00}}},
        {"alien", {16, 1}, {{0x8001, 0x0ff0}}},
        {"none", {32, 0}, {}},
        {"boss", {32, 1}, {{0x80000001, 0xffffffff}}},
    };
    std::string saved;  // the page's set: one line break between sprites
    std::string catted; // the make recipe's files, one after another
    for (const DeclaredSprite& sprite : set) {
        // The first sprite gets no break before it. The writer's text has no line break at its
        // end, so this one is what puts each later sprite on a new line.
        saved += (saved.empty() ? "" : "\r\n") + text_of(sprite);
        catted += text_of(sprite);
    }
    // SD arrays decide the order: SDb stands before SDa, so b comes first although SLa stands
    // before SLb. An array without a partner, such as SLx or SDy, is left out as long as some pair
    // is whole; alone it would be refused, as refused_cases() shows.
    return {
        {"a_saved_set", saved, set},
        {"code_c_files_one_after_another", catted, set},
        {"in_the_order_of_the_sd_arrays",
         "uint8_t SDb[]={2};\nuint8_t SDa[]={1};\nuint8_t SLa[]={3};\nuint8_t SLb[]={4};",
         {{"b", {8, 1}, {{2, 4}}}, {"a", {8, 1}, {{1, 3}}}}},
        {"an_unpaired_array_among_them",
         "uint8_t SLx[]={9};\nuint8_t SDa[]={1};\nuint8_t SDy[]={9};\nuint8_t SLa[]={3};",
         {{"a", {8, 1}, {{1, 3}}}}},
        {"one_written_with_a_name_that_is_no_c_name",
         expected_code("unsigned char", "my ship", "0x01", "0x02"),
         {{"my ship", {8, 1}, {{1, 2}}}}},
        {"an_old_copy_not_compiled",
         "#if 0\nuint8_t SDa[]={7};\nuint8_t SLa[]={7};\n#endif\n" + saved, set},
    };
}

class SetOfDeclarations : public ::testing::TestWithParam<SetCase> {};

// Success must also set the line to 0, and the whole set is compared, not just its first sprite.
TEST_P(SetOfDeclarations, OpensEverySpriteInOrder) {
    const SetCase& c = GetParam();
    std::vector<DeclaredSprite> sprites;
    std::size_t line = 99;
    ASSERT_EQ(read_all_declarations(c.text, sprites, &line), DeclarationsOutcome::ok);
    EXPECT_EQ(line, 0U);
    // Stops the test on a wrong count, as the loop below uses one index for both lists.
    ASSERT_EQ(sprites.size(), c.sprites.size());
    for (std::size_t i = 0; i < sprites.size(); ++i) {
        // A mismatch ends the comparison of this sprite alone, and the loop goes on to the next,
        // so a failed run reports on each of them.
        expect_sprite(sprites[i], c.sprites[i]);
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, SetOfDeclarations, ::testing::ValuesIn(set_cases()), CaseName());

// One refused pair refuses the set, at its line, though the others read;
// the reader of one sprite takes the first that reads.
TEST(SetOfDeclarations, IsRefusedWithItsFirstRefusedPair) {
    const std::string text = "uint8_t SDa[]={1};\nuint8_t SLa[]={2};\nuint8_t SDb[]={1};\n"
                             "uint8_t SLb[]={1,\n0x100};\nuint8_t SDc[]={x};uint8_t SLc[]={1};";
    std::vector<DeclaredSprite> sprites;
    std::size_t line = 0;
    EXPECT_EQ(read_all_declarations(text, sprites, &line), DeclarationsOutcome::element_too_wide);
    EXPECT_EQ(line, 5U);
    // Pair a reads well and comes before the fault, yet it must not be left in the result: a set
    // is given whole or not at all.
    EXPECT_TRUE(sprites.empty());
    std::string stem;
    ImageSize size;
    PlaneTable table;
    // The same text succeeds here with pair a. The line argument is left off, which the reader
    // must allow.
    EXPECT_EQ(read_declarations(text, stem, size, table), DeclarationsOutcome::ok);
    EXPECT_EQ(stem, "a");
}

// The reader takes a text up to the limit the page states, and the line is
// left alone when it is not asked for.
TEST(DeclarationsReader, ReadsUpToTheLimit) {
    // Filled up with line breaks to exactly MAX_DECLARATIONS_BYTES, the largest size accepted. The
    // case a_text_too_large is one byte longer and must be refused, so the two hold the limit from
    // both sides.
    const std::string text =
        arrow_code() + std::string(MAX_DECLARATIONS_BYTES - arrow_code().size(), '\n');
    std::string stem;
    ImageSize size;
    PlaneTable table;
    EXPECT_EQ(read_declarations(text, stem, size, table), DeclarationsOutcome::ok);
    EXPECT_EQ(stem, "arrow");
}

TEST(DeclarationsMessages, NameTheLine) {
    EXPECT_EQ(message_for(DeclarationsOutcome::rows_differ, 12),
              std::string("Line 12: ") + message_for(DeclarationsOutcome::rows_differ));
    EXPECT_EQ(message_for(DeclarationsOutcome::no_arrays, 0),
              message_for(DeclarationsOutcome::no_arrays));
}

// The messages list each width's types and largest element from the table.
TEST(DeclarationsMessages, ListEachWidth) {
    // Goes through the table itself, so a width added to WIDTH_FORMATS is checked without a change
    // here, and fails until the messages name it.
    for (const WidthFormat& format : WIDTH_FORMATS) {
        for (const DeclarationsOutcome outcome :
             {DeclarationsOutcome::bad_type, DeclarationsOutcome::type_width_varies}) {
            const std::string message = message_for(outcome);
            // For the type "unsigned char", the fixed type "uint8_t" and width 8, the words looked
            // for are "unsigned char or uint8_t (8". The bracket is left open, so the wording
            // after the number is free to change.
            EXPECT_NE(message.find(std::string(format.type) + " or " + format.fixed_type + " (" +
                                   std::to_string(format.width)),
                      std::string::npos)
                << message;
        }
        // The largest element is all f, one for each hex digit of the width: with "uint8_t" and 2
        // digits the message must hold "uint8_t at most 0xff".
        EXPECT_NE(std::string(message_for(DeclarationsOutcome::element_too_wide))
                      .find(std::string(format.fixed_type) + " at most 0x" +
                            std::string(static_cast<std::size_t>(format.digits), 'f')),
                  std::string::npos);
    }
}

} // namespace
