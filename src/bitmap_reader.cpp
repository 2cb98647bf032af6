// The accepted subset of the bitmap format is checked in a fixed order, and
// the first check that fails decides the outcome.
#include "bitmap_reader.h"

#include "platform.h"

namespace {

struct GreyClass {
    int grey;
    bool in_d_plane;
    bool in_l_plane;
};

// Every grey not listed here, white among them, sets no bit.
constexpr GreyClass GREY_CLASSES[] = {
    {0x00, true, true},
    {0x80, true, false},
    {0xC0, false, true},
};

// The grey classes by byte value, so that a pixel costs one look-up.
struct GreyLookup {
    GreyClass by_value[256];
};

constexpr GreyLookup make_grey_lookup() {
    GreyLookup lookup{};
    for (int value = 0; value < 256; ++value) {
        lookup.by_value[value] = GreyClass{value, false, false};
    }
    for (const GreyClass& grey_class : GREY_CLASSES) {
        lookup.by_value[grey_class.grey] = grey_class;
    }
    return lookup;
}

constexpr GreyLookup GREY_LOOKUP = make_grey_lookup();

constexpr std::uint32_t ACCEPTED_WIDTHS[] = {8, 16, 32};

bool is_accepted_width(std::uint32_t width) {
    for (const std::uint32_t accepted : ACCEPTED_WIDTHS) {
        if (width == accepted) {
            return true;
        }
    }
    return false;
}

// Little-endian; false when the file ends first.
bool read_u32(std::FILE* image, std::uint32_t& value) {
    value = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const int byte = read_byte(image);
        if (byte == EOF) {
            return false;
        }
        value |= static_cast<std::uint32_t>(byte) << shift;
    }
    return true;
}

// A stream that cannot be positioned reads as one that has ended there.
bool seek_to(std::FILE* image, long offset) {
    return std::fseek(image, offset, SEEK_SET) == 0;
}

// The grey value of the next pixel, or -1 when its channels differ or the
// file ends inside it.
int read_grey(std::FILE* image) {
    const int blue = read_byte(image);
    const int green = read_byte(image);
    const int red = read_byte(image);
    if (blue == EOF || green != blue || red != blue) {
        return -1;
    }
    return blue;
}

void set_pixel(PlaneRow& row, std::uint32_t bit, int grey) {
    const GreyClass& grey_class = GREY_LOOKUP.by_value[grey];
    row.d_mask |= grey_class.in_d_plane ? bit : 0;
    row.l_mask |= grey_class.in_l_plane ? bit : 0;
}

bool read_row(std::FILE* image, std::uint32_t width, PlaneRow& row) {
    // Built in a local so that the masks stay in registers while the stream
    // moves on.
    PlaneRow masks;
    for (std::uint32_t column = 1; column <= width; ++column) {
        const int grey = read_grey(image);
        if (grey < 0) {
            return false;
        }
        set_pixel(masks, std::uint32_t{1} << (width - column), grey);
    }
    row = masks;
    return true;
}

} // namespace

ReadOutcome read_bitmap_stream(std::FILE* image, ImageSize& size, PlaneTable& table) {
    if (read_byte(image) != 'B' || read_byte(image) != 'M') {
        return ReadOutcome::not_a_bitmap;
    }

    if (!seek_to(image, SIZE_OFFSET) || !read_u32(image, size.width) ||
        !read_u32(image, size.height)) {
        return ReadOutcome::bad_size;
    }
    if (!is_accepted_width(size.width) || size.height > MAX_ROWS) {
        return ReadOutcome::bad_size;
    }

    // Rows are stored bottom row first.
    const bool positioned = seek_to(image, PIXEL_DATA_OFFSET);
    for (std::uint32_t k = 1; k <= size.height; ++k) {
        if (!positioned || !read_row(image, size.width, table.rows[size.height - k])) {
            return ReadOutcome::weird_color;
        }
    }
    return ReadOutcome::ok;
}

ReadOutcome read_bitmap(const std::string& path, ImageSize& size, PlaneTable& table) {
    std::FILE* image = open_for_reading(path);
    if (image == nullptr) {
        return ReadOutcome::cannot_open;
    }
    const ReadOutcome outcome = read_bitmap_stream(image, size, table);
    // Closing a stream that was only read loses nothing.
    (void)std::fclose(image);
    return outcome;
}
