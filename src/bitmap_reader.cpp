// The accepted subset of the bitmap format is checked in a fixed order, and
// the first check that fails decides the outcome.
#include "bitmap_reader.h"

namespace {

const GreyClass* grey_class_of(int grey) {
    for (const GreyClass& grey_class : GREY_CLASSES) {
        if (grey_class.grey == grey) {
            return &grey_class;
        }
    }
    return nullptr;
}

// Little-endian.
std::uint32_t u32_at(const unsigned char* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// The row's masks, each pixel classed by its grey; false when a pixel's
// channels differ.
bool classify_row(const unsigned char* pixels, std::uint32_t width, PlaneRow& row) {
    PlaneRow masks;
    for (std::uint32_t column = 0; column < width; ++column) {
        const unsigned char* pixel = pixels + PIXEL_BYTES * column;
        if (pixel[1] != pixel[0] || pixel[2] != pixel[0]) {
            return false;
        }
        const GreyClass* grey_class = grey_class_of(pixel[0]);
        if (grey_class != nullptr) {
            const std::uint32_t bit = column_bit(width, column);
            masks.d_mask |= grey_class->in_d_plane ? bit : 0;
            masks.l_mask |= grey_class->in_l_plane ? bit : 0;
        }
    }
    row = masks;
    return true;
}

// The first checks, on the header alone; `ok` when its size is accepted.
// Only the signature, the width and the height are read: a file saved with
// a palette, 32 bits or a larger header then meets the pixel check, and gets
// the message the READMEs give for it (docs/behaviour.md).
ReadOutcome check_header(const unsigned char* bytes, std::size_t length, ImageSize& size) {
    if (length < 2 || bytes[0] != 'B' || bytes[1] != 'M') {
        return ReadOutcome::not_a_bitmap;
    }
    if (length < SIZE_OFFSET + 8) {
        return ReadOutcome::bad_size;
    }
    size.width = u32_at(bytes + SIZE_OFFSET);
    size.height = u32_at(bytes + SIZE_OFFSET + 4);
    return is_accepted_size(size) ? ReadOutcome::ok : ReadOutcome::bad_size;
}

} // namespace

std::size_t bitmap_bytes_needed(const unsigned char* bytes, std::size_t length) {
    ImageSize size;
    if (length < PIXEL_DATA_OFFSET || check_header(bytes, length, size) != ReadOutcome::ok) {
        return length;
    }
    return PIXEL_DATA_OFFSET + pixel_data_bytes(size);
}

ReadOutcome read_bitmap_bytes(const unsigned char* bytes, std::size_t length, ImageSize& size,
                              PlaneTable& table) {
    const ReadOutcome header = check_header(bytes, length, size);
    if (header != ReadOutcome::ok) {
        return header;
    }
    // A file that ended inside the header has no pixel data, which only
    // matters when rows are due.
    const std::size_t pixel_bytes = pixel_data_bytes(size);
    if (pixel_bytes > 0 && length < PIXEL_DATA_OFFSET + pixel_bytes) {
        return ReadOutcome::weird_color;
    }

    // Rows are stored bottom row first: stored row k is row height - 1 - k
    // of the picture.
    const std::size_t row_bytes = PIXEL_BYTES * size.width;
    for (std::uint32_t k = 0; k < size.height; ++k) {
        if (!classify_row(bytes + PIXEL_DATA_OFFSET + row_bytes * k, size.width,
                          table.rows[size.height - 1 - k])) {
            return ReadOutcome::weird_color;
        }
    }
    return ReadOutcome::ok;
}
