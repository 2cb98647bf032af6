// The page's entry: the same reader and writer as the console program,
// called from the page's script on the bytes of a dropped or chosen file.
#include "bitmap_reader.h"
#include "declarations_writer.h"
#include "messages.h"
#include "planes.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// The last conversion, which the page reads back row by row.
struct Conversion {
    ImageSize size;
    PlaneTable table;
    std::string text;
};

Conversion last;

} // namespace

extern "C" {

// How much of a file the reader can ask for: the header and the pixels of
// the largest accepted image. The page reads no more of any file.
std::size_t page_bytes_needed() {
    return MAX_BITMAP_BYTES;
}

// Converts `length` bytes of the file called `name` (UTF-8, no folder).
// Returns the message, "" when it converted.
const char* page_convert(const char* name, const unsigned char* bytes, std::size_t length) {
    last = Conversion{};
    const ReadOutcome outcome = read_bitmap_bytes(bytes, length, last.size, last.table);
    if (outcome != ReadOutcome::ok) {
        last = Conversion{};
        return message_for(outcome);
    }
    // A browser's file name holds no folder; it is read as a POSIX name.
    last.text = declarations_text(symbol_stem(name, "/"), last.size, last.table);
    return "";
}

// code.c's text after a conversion.
const char* page_text() {
    return last.text.c_str();
}

std::uint32_t page_width() {
    return last.size.width;
}
std::uint32_t page_height() {
    return last.size.height;
}

// Row 0 is the top row; the leftmost pixel is bit width - 1.
std::uint32_t page_d_mask(std::uint32_t row) {
    return row < MAX_ROWS ? last.table.rows[row].d_mask : 0;
}
std::uint32_t page_l_mask(std::uint32_t row) {
    return row < MAX_ROWS ? last.table.rows[row].l_mask : 0;
}

// For a file the browser could not read.
const char* page_unreadable_message() {
    return message_for(ReadOutcome::cannot_open);
}

const char* page_no_image_message() {
    return message_for(UsageOutcome::no_image);
}

const char* page_too_many_message() {
    return message_for(UsageOutcome::too_many_images);
}

} // extern "C"
