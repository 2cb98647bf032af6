// The header is the plainest a 24-bit bitmap has, as Paint's readers expect:
// no palette, no compression, no colour space. Rows of 8, 16 or 32 pixels
// fill whole 4-byte words, so none is padded.
#include "bitmap_writer.h"

namespace {

constexpr std::uint32_t INFO_HEADER_SIZE = 40;
constexpr std::uint32_t BITS_PER_PIXEL = 24;

void append_u32(std::string& bytes, std::uint32_t value) {
    for (unsigned shift = 0; shift < 32; shift += 8) {
        bytes += static_cast<char>((value >> shift) & 0xFFU);
    }
}

void append_u16(std::string& bytes, std::uint32_t value) {
    bytes += static_cast<char>(value & 0xFFU);
    bytes += static_cast<char>((value >> 8) & 0xFFU);
}

int grey_of(bool in_d_plane, bool in_l_plane) {
    for (const GreyClass& grey_class : GREY_CLASSES) {
        if (grey_class.in_d_plane == in_d_plane && grey_class.in_l_plane == in_l_plane) {
            return grey_class.grey;
        }
    }
    return UNSET_GREY;
}

} // namespace

std::string bitmap_bytes(const ImageSize& size, const PlaneTable& table) {
    if (!is_accepted_size(size)) {
        return std::string();
    }
    const auto pixel_bytes = static_cast<std::uint32_t>(pixel_data_bytes(size));
    std::string bytes = "BM";
    append_u32(bytes, static_cast<std::uint32_t>(PIXEL_DATA_OFFSET) + pixel_bytes);
    append_u32(bytes, 0); // reserved
    append_u32(bytes, static_cast<std::uint32_t>(PIXEL_DATA_OFFSET));
    append_u32(bytes, INFO_HEADER_SIZE);
    append_u32(bytes, size.width);
    append_u32(bytes, size.height); // positive: bottom row first
    append_u16(bytes, 1);           // colour planes
    append_u16(bytes, BITS_PER_PIXEL);
    bytes.append(PIXEL_DATA_OFFSET - bytes.size(), '\0');
    // Rows are stored bottom row first, as the reader reads them.
    for (std::uint32_t k = 0; k < size.height; ++k) {
        const PlaneRow& row = table.rows[size.height - 1 - k];
        for (std::uint32_t column = 0; column < size.width; ++column) {
            const std::uint32_t bit = column_bit(size.width, column);
            const int grey = grey_of((row.d_mask & bit) != 0, (row.l_mask & bit) != 0);
            bytes.append(PIXEL_BYTES, static_cast<char>(grey));
        }
    }
    return bytes;
}

std::string bitmap_file_name(const std::string& stem) {
    return stem + ".bmp";
}
