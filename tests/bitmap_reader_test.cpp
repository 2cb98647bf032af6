// The reader's checks, their order, and how pixels land in the two planes,
// on files and on the bytes the page hands over. The reader takes any file a
// user drops on it, so the tables build malformed bitmaps byte by byte: cut
// headers, odd widths, top-down heights, non-grey pixels, files that end
// inside the pixels. On Linux a stream made with glibc's fopencookie fails at
// the first read, inside the header, right after it and inside the pixels.
#include "bitmap_reader.h"
#include "image_file.h"

#include "support/test_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#ifdef __linux__
#include <algorithm>
#include <cerrno>
#include <sys/types.h>
#endif

namespace {

// White sets no bit in either plane and black sets the bit in both, so in a row of W with a single
// B the mask shows exactly where that pixel landed.
constexpr std::uint8_t W = 255; // white
constexpr std::uint8_t B = 0;   // black

struct OutcomeCase {
    const char* name;
    std::string bytes;
    ReadOutcome expected;
};

// The string is taken by value, so the caller's copy stays as it was and calls can be nested to
// change several bytes. The offset must be below the length: at the length itself replace would
// append, and beyond it throws std::out_of_range.
std::string with_byte(std::string bytes, std::size_t offset, char value) {
    bytes.replace(offset, 1, 1, value);
    return bytes;
}

// The top row comes first here. A pixel takes three bytes, so the pixel data of this image is 2 x
// 8 x 3 = 48 bytes.
const GreyRows TWO_ROWS_OF_EIGHT = {{W, W, W, W, W, W, W, W}, {B, B, B, B, B, B, B, B}};

// Some cases carry two defects to pin the order of the checks: signature, then size, then colour.
// "XM" with width 24 must give not_a_bitmap, and width 24 followed by the unequal bytes 1, 2, 3
// must give bad_size. Reordering the checks in the reader breaks these cases first.
std::vector<OutcomeCase> outcome_cases() {
    const std::string good = make_bitmap(TWO_ROWS_OF_EIGHT);
    // Width is the four little-endian bytes from offset 18 and height the four from offset 22. A
    // cut at 25 bytes therefore loses the last byte of the height, while 26 bytes are enough for
    // an image with no rows. Widths such as 0x108 and 0x01000008 have 8 as their lowest byte, so a
    // reader that looked at fewer than all four bytes would accept them. 0xFFFFFFFE is -2 when
    // read as signed, and must be refused like a height above 128.
    return {
        {"empty_file", "", ReadOutcome::not_a_bitmap},
        {"only_B", "B", ReadOutcome::not_a_bitmap},
        {"B_then_other", "BX" + good.substr(2), ReadOutcome::not_a_bitmap},
        {"lower_case_bm", "bm" + good.substr(2), ReadOutcome::not_a_bitmap},
        {"not_bitmap_hides_bad_size", "XM" + bitmap_header(24, 500), ReadOutcome::not_a_bitmap},
        {"only_BM", "BM", ReadOutcome::bad_size},
        {"header_cut_at_20_bytes", good.substr(0, 20), ReadOutcome::bad_size},
        {"header_cut_inside_height", good.substr(0, 25), ReadOutcome::bad_size},
        {"width_24", bitmap_header(24, 1) + std::string(72, '\0'), ReadOutcome::bad_size},
        {"width_33", bitmap_header(33, 1), ReadOutcome::bad_size},
        {"width_0", bitmap_header(0, 0), ReadOutcome::bad_size},
        {"width_above_32_bits_of_8", bitmap_header(0x100 + 8, 0), ReadOutcome::bad_size},
        {"width_third_byte", bitmap_header(0x00010008, 0), ReadOutcome::bad_size},
        {"width_top_byte", bitmap_header(0x01000008, 0), ReadOutcome::bad_size},
        {"height_second_byte", bitmap_header(8, 0x00000100), ReadOutcome::bad_size},
        {"height_third_byte", bitmap_header(8, 0x00010000), ReadOutcome::bad_size},
        {"height_top_byte", bitmap_header(8, 0x01000000), ReadOutcome::bad_size},
        {"height_129", bitmap_header(8, 129), ReadOutcome::bad_size},
        {"top_down_height_minus_2", bitmap_header(8, 0xFFFFFFFEu) + std::string(48, '\0'),
         ReadOutcome::bad_size},
        {"bad_size_hides_weird_color", bitmap_header(24, 1) + "\x01\x02\x03",
         ReadOutcome::bad_size},
        {"height_0_width_16", bitmap_header(16, 0), ReadOutcome::ok},
        {"height_0_header_ends_after_height", bitmap_header(8, 0).substr(0, 26), ReadOutcome::ok},
        {"ends_inside_pixel_data", good.substr(0, good.size() - 1), ReadOutcome::weird_color},
        {"ends_right_after_header", bitmap_header(8, 1), ReadOutcome::weird_color},
        {"pixel_128_128_127", with_byte(good, 56, '\x7F'), ReadOutcome::weird_color},
        {"pixel_green_differs", with_byte(good, 55, '\x01'), ReadOutcome::weird_color},
        {"trailing_bytes_ignored", good + "trailing junk", ReadOutcome::ok},
        {"claims_colour_table_and_offset",
         with_byte(with_byte(with_byte(good, 10, '\x7A'), 28, 8), 46, '\x10'), ReadOutcome::ok},
    };
}

class ReaderOutcome : public InTemporaryFolder,
                      public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(ReaderOutcome, FirstFailingCheckDecides) {
    const std::string& bytes = GetParam().bytes;
    const auto path = folder / "image.bmp";
    write_file(path, bytes);
    ImageSize size;
    PlaneTable table;
    EXPECT_EQ(read_bitmap(utf8_path(path), size, table), GetParam().expected);
    EXPECT_EQ(read_bitmap_bytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                                size, table),
              GetParam().expected);
}

// googletest accepts only letters, digits and underscores in generated test names and no
// duplicates within a suite; the case names keep to that.
INSTANTIATE_TEST_SUITE_P(Files, ReaderOutcome, ::testing::ValuesIn(outcome_cases()), CaseName());

class Reader : public InTemporaryFolder {
  protected:
    // Returns the outcome and leaves the decoded image in the members size and table. Tests wrap
    // the call in ASSERT_EQ, so they stop before looking at masks that a refused image may not
    // have filled.
    ReadOutcome read(const std::string& bytes) {
        const auto path = folder / "image.bmp";
        write_file(path, bytes);
        return read_bitmap(utf8_path(path), size, table);
    }
    ImageSize size;
    PlaneTable table;
};

TEST_F(Reader, ArrowRowsComeOutTopRowFirst) {
    ASSERT_EQ(read(arrow_bitmap()), ReadOutcome::ok);
    EXPECT_EQ(size.width, 8u);
    EXPECT_EQ(size.height, 2u);
    EXPECT_EQ(table.rows[0].d_mask, 0xC0u);
    EXPECT_EQ(table.rows[0].l_mask, 0xC0u);
    // A bit in d_mask alone stands for grey 128 and one in l_mask alone for 192, so this row has
    // 128 at its left end (0x80) and 192 at its right end (0x01). Rows in the wrong order would
    // put these masks in row 0.
    EXPECT_EQ(table.rows[1].d_mask, 0x80u);
    EXPECT_EQ(table.rows[1].l_mask, 0x01u);
}

TEST_F(Reader, OnlyBlackAnd128And192SetBits) {
    // One grey per pixel: 0, 128, 192, then greys that must set nothing.
    ASSERT_EQ(read(make_bitmap({{0, 128, 192, 255, 64, 129, 191, 1}})), ReadOutcome::ok);
    // Reading from the top bit down, 0 sets both planes, 128 this one and 192 the other. The
    // neighbours 129 and 191 show that the greys are matched exactly, not by range, and that other
    // greys are still accepted.
    EXPECT_EQ(table.rows[0].d_mask, 0b11000000u);
    EXPECT_EQ(table.rows[0].l_mask, 0b10100000u);
}

// At width 32 the leftmost pixel needs bit 31, which a signed or narrower mask would mishandle.
TEST_F(Reader, LeftmostPixelOfWidestImageIsTopBit) {
    std::vector<std::uint8_t> row(32, W);
    row[0] = B;
    ASSERT_EQ(read(make_bitmap({row})), ReadOutcome::ok);
    EXPECT_EQ(size.width, 32u);
    EXPECT_EQ(table.rows[0].d_mask, 0x80000000u);
    EXPECT_EQ(table.rows[0].l_mask, 0x80000000u);
}

TEST_F(Reader, TallestImageFillsEveryRow) {
    // 128 is the greatest height accepted; the outcome cases refuse 129. The two black pixels sit
    // in opposite corners, so swapping either the rows or the columns changes both masks checked
    // below.
    GreyRows rows(128, std::vector<std::uint8_t>(8, W));
    rows[0][7] = B;   // top row, rightmost pixel
    rows[127][0] = B; // bottom row, leftmost pixel
    ASSERT_EQ(read(make_bitmap(rows)), ReadOutcome::ok);
    EXPECT_EQ(size.height, 128u);
    EXPECT_EQ(table.rows[0].d_mask, 0x01u);
    EXPECT_EQ(table.rows[127].d_mask, 0x80u);
}

TEST_F(Reader, ControlBytesAreReadAsPlainBytes) {
    // 0x1A ends text files on some systems; CR LF must not be translated.
    std::string bytes = make_bitmap({{0x1A, 0x0D, 0x0A, B, W, W, W, W}});
    // Offsets 2 to 4 lie in the header's file size field, which the reader must not depend on.
    // Dropping a CR here would also shift the width and height that follow.
    bytes[2] = 0x1A;
    bytes[3] = 0x0D;
    bytes[4] = 0x0A;
    ASSERT_EQ(read(bytes), ReadOutcome::ok);
    // The black pixel has index 3 from the left, hence bit 7 - 3 = 4, which is 0x10. The three
    // control bytes before it are ordinary greys that set nothing.
    EXPECT_EQ(table.rows[0].d_mask, 0x10u);
}

TEST_F(Reader, MissingFileOrFolderCannotBeOpened) {
    EXPECT_EQ(read_bitmap(utf8_path(folder / "missing.bmp"), size, table),
              ReadOutcome::cannot_open);
    // On Linux fopen can open a folder for reading and the first read is what fails, while
    // elsewhere the open itself may fail. Both must end in the same outcome.
    EXPECT_EQ(read_bitmap(utf8_path(folder), size, table), ReadOutcome::cannot_open);
}

// fopencookie, which the C libraries of Linux have, makes a stream that fails
// where the test chooses; elsewhere these cases are not built.
#ifdef __linux__

// A stream whose reads fail once `fail_at` bytes of `bytes` are read, as a
// device with a bad sector does.
struct FailingSource {
    std::string bytes;
    // Must not exceed bytes.size(), or the copy in read_until_failure would run past the string.
    std::size_t fail_at;
    std::size_t at = 0;
};

ssize_t read_until_failure(void* cookie, char* buffer, std::size_t size) {
    FailingSource& source = *static_cast<FailingSource*>(cookie);
    // This test has to come before the count is worked out: a count of 0 would tell the stream
    // that the file ended, not that the read failed.
    if (source.at == source.fail_at) {
        errno = EIO;
        return -1;
    }
    // Stops short at the failure point. With fail_at 30 and a request for 4096 bytes, the first
    // call delivers 30 and the next one fails.
    const std::size_t count = std::min(size, source.fail_at - source.at);
    std::copy_n(source.bytes.data() + source.at, count, buffer);
    source.at += count;
    return static_cast<ssize_t>(count);
}

struct FailureCase {
    const char* name;
    std::size_t fail_at;
};

class ReadFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ReadFailure, IsCannotOpenWhateverCameBefore) {
    FailingSource source{arrow_bitmap(), GetParam().fail_at};
    // Keeps the failure ahead of the real end of the data, so that it cannot be mistaken for a
    // complete file.
    ASSERT_GT(source.bytes.size(), source.fail_at);
    // The stream holds a pointer to source, which therefore has to outlive it. The null entries
    // are write, seek and close: the stream cannot seek, and closing it leaves source alone.
    std::FILE* image = fopencookie(&source, "rb", {read_until_failure, nullptr, nullptr, nullptr});
    ASSERT_NE(image, nullptr);
    ImageSize size;
    PlaneTable table;
    EXPECT_EQ(read_bitmap_stream(image, size, table), ReadOutcome::cannot_open);
    // The caller still owns the stream after read_bitmap_stream returns.
    std::fclose(image);
}

// Files that merely end at these places get other outcomes: an empty one is not_a_bitmap, and one
// that stops right after the header is weird_color. The reader has to tell an error from an end of
// file.
INSTANTIATE_TEST_SUITE_P(Streams, ReadFailure,
                         ::testing::Values(FailureCase{"first_read", 0},
                                           FailureCase{"inside_the_header", 30},
                                           FailureCase{"after_the_header", PIXEL_DATA_OFFSET},
                                           FailureCase{"inside_the_pixels", PIXEL_DATA_OFFSET + 4}),
                         CaseName());

#endif

} // namespace
