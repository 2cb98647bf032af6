// Feeds arbitrary bytes to the bitmap reader. Whatever it accepts must fit
// the table: an accepted width, at most MAX_ROWS rows, and no mask bit at or
// above the width.
#include "bitmap_reader.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // glibc's memory streams read the bytes in place; the cast only satisfies
    // fmemopen's signature, the stream is opened for reading.
    std::FILE* image = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
    if (image == nullptr) {
        return 0;
    }
    ImageSize image_size;
    PlaneTable table;
    const ReadOutcome outcome = read_bitmap_stream(image, image_size, table);
    std::fclose(image);
    if (outcome != ReadOutcome::ok) {
        return 0;
    }

    // An image without rows needs no pixel data, only the size fields.
    const std::uint32_t width = image_size.width;
    const std::size_t pixel_bytes = std::size_t{width} * image_size.height * 3;
    const std::size_t least_size =
        pixel_bytes == 0 ? SIZE_OFFSET + 8 : PIXEL_DATA_OFFSET + pixel_bytes;
    if (width_format_for(width) == nullptr || image_size.height > MAX_ROWS || size < least_size) {
        std::abort();
    }
    const std::uint64_t limit = std::uint64_t{1} << width;
    for (std::uint32_t row = 0; row < image_size.height; ++row) {
        if (table.rows[row].d_mask >= limit || table.rows[row].l_mask >= limit) {
            std::abort();
        }
    }
    return 0;
}
