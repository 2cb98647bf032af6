// The page's entry: the same reader and writer as the console program,
// called from the page's script on the bytes of a dropped or chosen file.
#include "bitmap_reader.h"
#include "bitmap_writer.h"
#include "declarations_reader.h"
#include "declarations_writer.h"
#include "messages.h"
#include "names.h"
#include "planes.h"

#include <emscripten/em_macros.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

namespace {

// The last conversion, which the page reads back row by row.
struct Conversion {
    ImageSize size;
    PlaneTable table;
    std::string text;
};

Conversion last;

// The browser gives a file's name without its folder.
constexpr const char* NAME_SEPARATORS = "/";

// The sprite that the page draws, opened from declarations or started anew,
// and the last bitmap saved from it.
struct Sprite {
    std::string stem;
    ImageSize size;
    PlaneTable table;
    std::string text;
    std::string bitmap;
    std::string bitmap_name;
};

Sprite sprite;

std::string named_stem;

// The last refusal of declarations, which names its line.
std::string declarations_message;

// The four greys a sprite is drawn in: each grey that sets bits, then the one
// that sets none.
constexpr std::size_t PALETTE_SIZE = std::size(GREY_CLASSES) + 1;

GreyClass palette_entry(std::size_t index) {
    return index < std::size(GREY_CLASSES) ? GREY_CLASSES[index]
                                           : GreyClass{UNSET_GREY, false, false};
}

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
    last.text = declarations_text(symbol_stem(name, NAME_SEPARATORS), last.size, last.table);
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

// The name a file gives its arrays (UTF-8, no folder).
const char* page_stem_of(const char* name) {
    named_stem = symbol_stem(name, NAME_SEPARATORS);
    return named_stem.c_str();
}

std::uint32_t page_max_rows() {
    return MAX_ROWS;
}

std::size_t page_palette_size() {
    return PALETTE_SIZE;
}
int page_palette_grey(std::size_t index) {
    return palette_entry(index).grey;
}
int page_palette_in_d(std::size_t index) {
    return palette_entry(index).in_d_plane ? 1 : 0;
}
int page_palette_in_l(std::size_t index) {
    return palette_entry(index).in_l_plane ? 1 : 0;
}

// The longest text page_open_declarations reads, and the longest name a
// sprite takes: the page checks both before it hands anything over.
EMSCRIPTEN_KEEPALIVE std::size_t page_max_declarations_bytes() {
    return MAX_DECLARATIONS_BYTES;
}
EMSCRIPTEN_KEEPALIVE std::size_t page_max_stem_bytes() {
    return MAX_STEM_BYTES;
}

// Reads pasted or dropped declarations into the sprite. Returns the message,
// "" when they were read; page_sprite_* then give the sprite.
const char* page_open_declarations(const char* text) {
    sprite = Sprite{};
    std::size_t line = 0;
    const DeclarationsOutcome outcome =
        read_declarations(text, sprite.stem, sprite.size, sprite.table, &line);
    if (outcome != DeclarationsOutcome::ok) {
        sprite = Sprite{};
        declarations_message = message_for(outcome, line);
        return declarations_message.c_str();
    }
    sprite.text = declarations_text(sprite.stem, sprite.size, sprite.table);
    return "";
}

// Whether a text was no declarations at all, which a drop of any text is.
int page_declarations_absent(const char* text) {
    std::string stem;
    ImageSize size;
    PlaneTable table;
    return read_declarations(text, stem, size, table) == DeclarationsOutcome::no_arrays ? 1 : 0;
}

const char* page_sprite_stem() {
    return sprite.stem.c_str();
}
std::uint32_t page_sprite_width() {
    return sprite.size.width;
}
std::uint32_t page_sprite_height() {
    return sprite.size.height;
}
std::uint32_t page_sprite_d_mask(std::uint32_t row) {
    return row < MAX_ROWS ? sprite.table.rows[row].d_mask : 0;
}
std::uint32_t page_sprite_l_mask(std::uint32_t row) {
    return row < MAX_ROWS ? sprite.table.rows[row].l_mask : 0;
}

// A drawn sprite is handed over as its name and size, then row by row, then
// page_sprite_text gives its code.c. 0 for a size no accepted image has.
int page_start_sprite(const char* stem, std::uint32_t width, std::uint32_t height) {
    const ImageSize size{width, height};
    if (!is_accepted_size(size)) {
        return 0;
    }
    sprite = Sprite{};
    sprite.stem = stem;
    sprite.size = size;
    return 1;
}
void page_set_sprite_row(std::uint32_t row, std::uint32_t d_mask, std::uint32_t l_mask) {
    if (row < MAX_ROWS) {
        sprite.table.rows[row] = PlaneRow{d_mask, l_mask};
    }
}
const char* page_sprite_text() {
    sprite.text = declarations_text(sprite.stem, sprite.size, sprite.table);
    return sprite.text.c_str();
}

// The sprite as a bitmap file, and its name.
const unsigned char* page_sprite_bitmap() {
    sprite.bitmap = bitmap_bytes(sprite.size, sprite.table);
    return reinterpret_cast<const unsigned char*>(sprite.bitmap.data());
}
std::size_t page_sprite_bitmap_length() {
    return sprite.bitmap.size();
}
const char* page_sprite_bitmap_name() {
    sprite.bitmap_name = bitmap_file_name(sprite.stem);
    return sprite.bitmap_name.c_str();
}

} // extern "C"
