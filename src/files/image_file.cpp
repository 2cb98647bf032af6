// The file is read forward only, in two blocks: the header, then exactly the
// pixel data its size calls for. So a pipe reads like a file, and nothing
// after the last pixel is asked for.
#include "image_file.h"

#include "bitmap_reader.h"
#include "platform.h"

ReadOutcome read_bitmap_stream(std::FILE* image, ImageSize& size, PlaneTable& table) {
    unsigned char bytes[MAX_BITMAP_BYTES];
    // A block that ends early is where the file ended.
    std::size_t length = std::fread(bytes, 1, PIXEL_DATA_OFFSET, image);
    const std::size_t needed = bitmap_bytes_needed(bytes, length);
    if (std::ferror(image) == 0 && needed > length) {
        length += std::fread(bytes + length, 1, needed - length, image);
    }
    if (std::ferror(image) != 0) {
        return ReadOutcome::cannot_open;
    }
    return read_bitmap_bytes(bytes, length, size, table);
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
