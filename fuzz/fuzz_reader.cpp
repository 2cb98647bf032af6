// Feeds arbitrary bytes to the bitmap reader. Whatever it accepts must fit
// the table: an accepted width, at most MAX_ROWS rows, and no mask bit at or
// above the width. The bytes the file step reads, as bitmap_bytes_needed
// counts them, fit its buffer and give the same outcome as the whole file.
#include "bitmap_reader.h"
#include "require.h"

#include <algorithm>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ImageSize image_size;
    PlaneTable table;
    const ReadOutcome outcome = read_bitmap_bytes(data, size, image_size, table);

    const std::size_t needed = bitmap_bytes_needed(data, std::min(size, PIXEL_DATA_OFFSET));
    require(needed <= MAX_BITMAP_BYTES);
    ImageSize read_size;
    PlaneTable read_table;
    require(read_bitmap_bytes(data, std::min(size, needed), read_size, read_table) == outcome);
    if (outcome != ReadOutcome::ok) {
        return 0;
    }

    // An image without rows needs no pixel data, only the size fields.
    const std::uint32_t width = image_size.width;
    const std::size_t pixel_bytes = std::size_t{width} * image_size.height * 3;
    const std::size_t least_size =
        pixel_bytes == 0 ? SIZE_OFFSET + 8 : PIXEL_DATA_OFFSET + pixel_bytes;
    require(width_format_for(width) != nullptr && image_size.height <= MAX_ROWS &&
            size >= least_size);
    const std::uint64_t limit = std::uint64_t{1} << width;
    for (std::uint32_t row = 0; row < image_size.height; ++row) {
        require(table.rows[row].d_mask < limit && table.rows[row].l_mask < limit);
        require(read_table.rows[row].d_mask == table.rows[row].d_mask &&
                read_table.rows[row].l_mask == table.rows[row].l_mask);
    }
    return 0;
}
