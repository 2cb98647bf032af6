// Types and constants shared by the reader, the writer and the front end:
// an image's size and its two bit planes, one mask of each per row.
#pragma once

#include <cstdint>

constexpr std::uint32_t MAX_ROWS = 128;
constexpr long SIZE_OFFSET = 18;
constexpr long PIXEL_DATA_OFFSET = 54;

struct ImageSize {
    std::uint32_t width = 0;  // 8, 16 or 32
    std::uint32_t height = 0; // 0 to MAX_ROWS
};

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
