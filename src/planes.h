// Types and constants shared by the reader, the writer and the front end:
// an image's size and its two bit planes, one mask of each per row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

constexpr std::uint32_t MAX_ROWS = 128;
constexpr std::size_t SIZE_OFFSET = 18;
constexpr std::size_t PIXEL_DATA_OFFSET = 54;
// A pixel is three bytes, blue, green and red.
constexpr std::size_t PIXEL_BYTES = 3;

// Each accepted width, and what a row of that width becomes in C: an element
// of `type`, written as "0x" and `digits` lower-case hex digits with leading
// zeros. The declarations' reader takes `fixed_type` for the same width.
// A new width is one line here.
struct WidthFormat {
    std::uint32_t width;
    const char* type;
    const char* fixed_type;
    int digits;
};

inline constexpr WidthFormat WIDTH_FORMATS[] = {
    {8, "unsigned char", "uint8_t", 2},
    {16, "unsigned short", "uint16_t", 4},
    {32, "unsigned long", "uint32_t", 8},
};

// The digits of an element, in the case they are written in.
inline constexpr char HEX_DIGITS[] = "0123456789abcdef";

// What each plane's array is named: this, then the image's stem.
inline constexpr char D_ARRAY_PREFIX[] = "SD";
inline constexpr char L_ARRAY_PREFIX[] = "SL";

// The longest stem the declarations' reader takes, and so the longest a
// drawn sprite's name may be: more than any file name's stem holds (255
// bytes, or 255 UTF-16 units, at most 765 bytes of UTF-8).
inline constexpr std::size_t MAX_STEM_BYTES = 1024;

// The longest text the declarations' reader reads; a longer one gets a
// message. Far more than any code.c, and small enough that the page's fixed
// memory holds it and the reader's notes on it.
inline constexpr std::size_t MAX_DECLARATIONS_BYTES = std::size_t{1} << 20;

// The largest accepted width: it sizes the reader's buffer of pixels.
inline constexpr std::uint32_t WIDEST = 32;
static_assert(WIDEST <= std::numeric_limits<std::uint32_t>::digits, "a row fills at most a mask");

// The format of an accepted width; nullptr for any other.
constexpr const WidthFormat* width_format_for(std::uint32_t width) {
    for (const WidthFormat& format : WIDTH_FORMATS) {
        if (format.width == width) {
            return &format;
        }
    }
    return nullptr;
}

// Whether `width` is accepted and no accepted width is wider.
constexpr bool is_widest(std::uint32_t width) {
    bool accepted = false;
    for (const WidthFormat& format : WIDTH_FORMATS) {
        if (format.width > width) {
            return false;
        }
        accepted = accepted || format.width == width;
    }
    return accepted;
}
static_assert(is_widest(WIDEST), "WIDEST is the widest width in WIDTH_FORMATS");

// How each pixel's grey sets its bits in the two planes, for the reader and
// the bitmap writer alike. Every grey not listed here, white among them, sets
// no bit; a bitmap that is written gives such a pixel UNSET_GREY.
struct GreyClass {
    int grey;
    bool in_d_plane;
    bool in_l_plane;
};

inline constexpr GreyClass GREY_CLASSES[] = {
    {0x00, true, true},
    {0x80, true, false},
    {0xC0, false, true},
};

inline constexpr int UNSET_GREY = 0xFF;

struct ImageSize {
    std::uint32_t width = 0;  // one of WIDTH_FORMATS
    std::uint32_t height = 0; // 0 to MAX_ROWS
};

// Whether an image of `size` is one the program accepts: the table holds no
// more than MAX_ROWS rows.
constexpr bool is_accepted_size(const ImageSize& size) {
    return width_format_for(size.width) != nullptr && size.height <= MAX_ROWS;
}

// The bytes of an accepted image's pixels, as the file stores them.
constexpr std::size_t pixel_data_bytes(const ImageSize& size) {
    return PIXEL_BYTES * size.width * size.height;
}

// The mask bit of pixel `column` (0 the leftmost) in a row `width` wide.
constexpr std::uint32_t column_bit(std::uint32_t width, std::uint32_t column) {
    return std::uint32_t{1} << (width - 1 - column);
}

// Only the low `width` bits are used; the leftmost pixel is bit width - 1.
struct PlaneRow {
    std::uint32_t d_mask = 0;
    std::uint32_t l_mask = 0;
};

// Row 0 is the top row of the picture.
struct PlaneTable {
    PlaneRow rows[MAX_ROWS];
};

enum class ReadOutcome { ok, not_a_bitmap, bad_size, weird_color, cannot_open };

enum class WriteOutcome { ok, cannot_write };

// Why a run given other than one image converts nothing.
enum class UsageOutcome { no_image, too_many_images };

// What reading the two declarations of code.c back can find wrong.
enum class DeclarationsOutcome : std::uint8_t {
    ok,
    no_arrays,
    no_d_array,
    no_l_array,
    bad_type,
    type_width_varies,
    types_differ,
    expected_comma,
    expected_semicolon,
    bad_element,
    element_too_wide,
    size_differs,
    rows_differ,
    too_many_rows,
    defined_twice,
    name_too_long,
    text_too_large,
};
