// The way back, both ways round: a bitmap's code.c read back into planes
// and written as a bitmap gives the same code.c, for every fixture that real
// tools saved and for random sprites; and the written bitmap is the plain
// one that a sprite's greys make.
#include "bitmap_reader.h"
#include "bitmap_writer.h"
#include "code_file.h"
#include "declarations_reader.h"
#include "declarations_writer.h"
#include "image_file.h"
#include "support/test_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

namespace {

// code.c of the bitmap `bytes`, written to a file and read as the program
// reads it; "" when the reader refuses it.
std::string code_of_bitmap(const std::filesystem::path& folder, const std::string& stem,
                           const std::string& bytes) {
    const std::filesystem::path path = folder / bitmap_file_name(stem);
    write_file(path, bytes);
    ImageSize size;
    PlaneTable table;
    if (read_bitmap(utf8_path(path), size, table) != ReadOutcome::ok) {
        return std::string();
    }
    return declarations_text(symbol_stem(utf8_path(path)), size, table);
}

// code.c → planes → bitmap → code.c.
std::string code_after_round_trip(const std::filesystem::path& folder, const std::string& code) {
    std::string stem;
    ImageSize size;
    PlaneTable table;
    if (read_declarations(code, stem, size, table) != DeclarationsOutcome::ok) {
        return "<refused>";
    }
    return code_of_bitmap(folder, stem, bitmap_bytes(size, table));
}

class RoundTrip : public InTemporaryFolder {};

TEST_F(RoundTrip, EveryAcceptedFixtureGivesItsCodeBack) {
    std::vector<std::filesystem::path> bitmaps{std::filesystem::u8path(example_path("arrow.bmp"))};
    for (const auto& entry : std::filesystem::directory_iterator(BMP2PLANES_FIXTURES)) {
        if (entry.path().extension() == ".bmp") {
            bitmaps.push_back(entry.path());
        }
    }
    for (const std::filesystem::path& bitmap : bitmaps) {
        ImageSize size;
        PlaneTable table;
        if (read_bitmap(utf8_path(bitmap), size, table) != ReadOutcome::ok) {
            continue; // refused by the program: there is no code.c to go back from
        }
        const std::string code = declarations_text(symbol_stem(utf8_path(bitmap)), size, table);
        EXPECT_EQ(code_after_round_trip(folder, code), code) << bitmap;
    }
}

// Sprites of every width and of 0, 1, 128 and random heights, their pixels
// drawn from the four greys and from greys that read as white.
TEST_F(RoundTrip, RandomSpritesGiveTheirCodeAndPlanesBack) {
    std::mt19937 random(20270103);
    const std::vector<std::uint8_t> greys{0, 128, 192, 255, 1, 127, 200};
    for (int sprite = 0; sprite < 60; ++sprite) {
        const std::uint32_t width = WIDTH_FORMATS[sprite % 3].width;
        const std::uint32_t heights[] = {0, 1, MAX_ROWS,
                                         static_cast<std::uint32_t>(1 + random() % MAX_ROWS)};
        const std::uint32_t height = heights[(sprite / 3) % 4];
        GreyRows rows(height, std::vector<std::uint8_t>(width));
        for (auto& row : rows) {
            for (auto& grey : row) {
                grey = greys[random() % greys.size()];
            }
        }
        const std::string stem = "s" + std::to_string(sprite);
        const std::string code = code_of_bitmap(folder, stem, make_bitmap(rows));
        ASSERT_NE(code, "") << stem;
        EXPECT_EQ(code_after_round_trip(folder, code), code) << stem;
    }
}

// A file's name may hold what C names may not; each code.c the program
// writes for such a name opens, and comes back under that very name.
TEST_F(RoundTrip, NamesThatAreNoCNamesComeBack) {
    for (const std::string stem : {"arrow (1)", "a,b", "semi;x", "sq[1]", "x=y", "a ", " lead",
                                   "a[]={b", "e};f", "SDx", "x[]={0x01};y", "", "#if 0"}) {
        const GreyRows rows{{0, 128, 192, 255, 0, 0, 128, 192}, {255, 0, 128, 192, 0, 0, 0, 0}};
        const std::string code = code_of_bitmap(folder, stem, make_bitmap(rows));
        ASSERT_NE(code, "") << stem;
        std::string read_stem;
        ImageSize size;
        PlaneTable table;
        ASSERT_EQ(read_declarations(code, read_stem, size, table), DeclarationsOutcome::ok) << code;
        EXPECT_EQ(read_stem, stem);
        EXPECT_EQ(code_after_round_trip(folder, code), code) << stem;
    }
}

// Names that not every system's files hold, and that the page's name box
// gives: with a "/", a quote or a line break, or up to the longest the
// reader takes. The code.c of each comes back under its name.
TEST(RoundTripOfText, NamesOfThePageComeBack) {
    PlaneTable table;
    table.rows[0] = {0x01, 0x02};
    for (const std::string& stem :
         {std::string("my char//"), std::string("a /* b"), std::string("\"q\""),
          std::string("line\nbreak"), std::string("e[]={0x01};\r\nunsigned char SLe"),
          std::string(MAX_STEM_BYTES, 'n')}) {
        std::string read_stem;
        ImageSize size;
        PlaneTable read_table;
        EXPECT_EQ(
            read_declarations(declarations_text(stem, {8, 1}, table), read_stem, size, read_table),
            DeclarationsOutcome::ok);
        EXPECT_EQ(read_stem, stem);
        EXPECT_EQ(read_table.rows[0].l_mask, 0x02U);
    }
}

// The bitmap of the four greys is exactly the plain 24-bit file that
// make_bitmap builds; any other grey comes back white.
TEST(BitmapWriter, WritesThePlainBitmapOfTheGreys) {
    const GreyRows greys{{0, 128, 192, 255, 0, 0, 128, 192}, {255, 255, 255, 255, 192, 128, 0, 0}};
    ImageSize size;
    PlaneTable table;
    const std::filesystem::path folder = make_temporary_folder();
    write_file(folder / "g.bmp", make_bitmap(greys));
    ASSERT_EQ(read_bitmap(utf8_path(folder / "g.bmp"), size, table), ReadOutcome::ok);
    std::filesystem::remove_all(folder);
    EXPECT_EQ(bitmap_bytes(size, table), make_bitmap(greys));

    const GreyRows odd{{7, 255, 0, 64, 200, 1, 254, 128}};
    const GreyRows as_written{{255, 255, 0, 255, 255, 255, 255, 128}};
    PlaneTable odd_table;
    odd_table.rows[0] = {0x01 | 0x20, 0x20};
    EXPECT_EQ(bitmap_bytes({8, 1}, odd_table), make_bitmap(as_written));
}

TEST(BitmapWriter, WritesNothingForASizeNoImageHas) {
    const PlaneTable table;
    EXPECT_EQ(bitmap_bytes({24, 1}, table), "");
    EXPECT_EQ(bitmap_bytes({8, MAX_ROWS + 1}, table), "");
}

} // namespace
