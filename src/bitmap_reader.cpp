// The accepted subset of the bitmap format is checked in a fixed order, and
// the first check that fails decides the outcome.
#include "bitmap_reader.h"

#include "platform.h"

namespace {

const GreyClass* grey_class_of(int grey) {
    for (const GreyClass& grey_class : GREY_CLASSES) {
        if (grey_class.grey == grey) {
            return &grey_class;
        }
    }
    return nullptr;
}

// The blue, green and red channels of a 24-bit pixel, as the file stores them.
struct Pixel {
    unsigned char blue;
    unsigned char green;
    unsigned char red;
};
static_assert(sizeof(Pixel) == 3, "pixels are read straight from the file");

// Little-endian.
std::uint32_t u32_at(const unsigned char* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// False when a pixel's channels differ.
bool sort_row(const Pixel* pixels, std::uint32_t width, PlaneRow& row) {
    PlaneRow masks;
    for (std::uint32_t column = 0; column < width; ++column) {
        const Pixel& pixel = pixels[column];
        if (pixel.green != pixel.blue || pixel.red != pixel.blue) {
            return false;
        }
        const GreyClass* grey_class = grey_class_of(pixel.blue);
        if (grey_class != nullptr) {
            // The leftmost pixel is bit width - 1 of each mask.
            const std::uint32_t bit = std::uint32_t{1} << (width - 1 - column);
            masks.d_mask |= grey_class->in_d_plane ? bit : 0;
            masks.l_mask |= grey_class->in_l_plane ? bit : 0;
        }
    }
    row = masks;
    return true;
}

} // namespace

// The file is read forward only, in two blocks: the header, then exactly the
// pixel data. A pipe reads like a file, and a block that ends early is where
// the file ended, unless the stream says that reading failed: then the
// image could not be read at all, whatever its bytes so far.
ReadOutcome read_bitmap_stream(std::FILE* image, ImageSize& size, PlaneTable& table) {
    unsigned char header[PIXEL_DATA_OFFSET];
    const std::size_t header_length = std::fread(header, 1, sizeof header, image);
    if (std::ferror(image) != 0) {
        return ReadOutcome::cannot_open;
    }
    if (header_length < 2 || header[0] != 'B' || header[1] != 'M') {
        return ReadOutcome::not_a_bitmap;
    }

    if (header_length < SIZE_OFFSET + 8) {
        return ReadOutcome::bad_size;
    }
    size.width = u32_at(header + SIZE_OFFSET);
    size.height = u32_at(header + SIZE_OFFSET + 4);
    if (width_format_for(size.width) == nullptr || size.height > MAX_ROWS) {
        return ReadOutcome::bad_size;
    }

    // Nothing after the last pixel is asked for. A file that ended inside
    // the header has no pixel data, which only matters when rows are due.
    // The widest image fills the buffer.
    Pixel pixels[WIDEST * MAX_ROWS];
    const std::size_t pixel_count = std::size_t{size.width} * size.height;
    const std::size_t pixels_read =
        header_length < sizeof header ? 0 : std::fread(pixels, sizeof(Pixel), pixel_count, image);
    if (std::ferror(image) != 0) {
        return ReadOutcome::cannot_open;
    }
    if (pixels_read != pixel_count) {
        return ReadOutcome::weird_color;
    }

    // Rows are stored bottom row first.
    for (std::uint32_t k = 1; k <= size.height; ++k) {
        if (!sort_row(pixels + std::size_t{size.width} * (k - 1), size.width,
                      table.rows[size.height - k])) {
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
    // Closed before any message and its wait, so that a pipe's writer or a
    // program saving the image is not held until the key; closing a stream
    // that was only read loses nothing.
    (void)std::fclose(image);
    return outcome;
}
