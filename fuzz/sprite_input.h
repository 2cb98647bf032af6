// How the fuzz targets that start from a sprite take one from their input,
// all in the same way, so that a seed of one of them means the same sprite
// to the others.
#pragma once

#include "planes.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

struct FuzzInput {
    const std::uint8_t* data;
    std::size_t size;
};

// The next byte; an input that has ended gives zeros.
inline std::uint8_t take_byte(FuzzInput& input) {
    if (input.size == 0) {
        return 0;
    }
    --input.size;
    return *input.data++;
}

// Four bytes, the lowest first.
inline std::uint32_t take_u32(FuzzInput& input) {
    std::uint32_t value = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        value |= static_cast<std::uint32_t>(take_byte(input)) << shift;
    }
    return value;
}

// A sprite the readers could accept: a byte chooses the width, one the
// height (0 to MAX_ROWS), then each row's two masks, cut to the width.
inline void take_sprite(FuzzInput& input, ImageSize& size, PlaneTable& table) {
    const WidthFormat& format = WIDTH_FORMATS[take_byte(input) % std::size(WIDTH_FORMATS)];
    size = ImageSize{format.width, take_byte(input) % (MAX_ROWS + 1U)};
    const auto mask = static_cast<std::uint32_t>((std::uint64_t{1} << size.width) - 1);
    table = PlaneTable{};
    for (std::uint32_t row = 0; row < size.height; ++row) {
        table.rows[row].d_mask = take_u32(input) & mask;
        table.rows[row].l_mask = take_u32(input) & mask;
    }
}

// A name of the next bytes, up to `most` of them, less the NULs: a file's
// name or the page's name box gives any bytes but NUL.
inline std::string take_name(FuzzInput& input, std::size_t most) {
    std::string name;
    while (input.size > 0 && name.size() < most) {
        const char c = static_cast<char>(take_byte(input));
        if (c != '\0') {
            name.push_back(c);
        }
    }
    return name;
}
