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

    require_fits(image_size, table.rows);
    require_same(image_size, table.rows, read_size, read_table.rows);
    // An image without rows needs no pixel data, only the size fields.
    const std::size_t pixel_bytes = pixel_data_bytes(image_size);
    const std::size_t least_size =
        pixel_bytes == 0 ? SIZE_OFFSET + 8 : PIXEL_DATA_OFFSET + pixel_bytes;
    require(size >= least_size);
    return 0;
}
