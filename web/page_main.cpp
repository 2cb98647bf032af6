// The page's entry: the console program's readers and writers, called from
// the page's script. It keeps the one sprite the page shows, read from a
// bitmap or from declarations, or started anew, and the script reads and
// draws it pixel by pixel, by grey; a text's other sprites wait beside it
// for the script to take each into the set.
#include "bitmap_reader.h"
#include "bitmap_writer.h"
#include "declarations_reader.h"
#include "declarations_writer.h"
#include "messages.h"
#include "names.h"
#include "planes.h"

#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

namespace {

// What the script handed over last, and the sprite on the page, with the
// texts and the file the script was last given for it.
struct PageState {
    std::string input;
    std::string stem;
    ImageSize size;
    PlaneTable table;
    std::string text;
    std::string bitmap;
    std::string bitmap_name;
    std::string picked_stem;
    // The pixel that a refusal of an image's pixels points to.
    std::uint32_t refused_row = 0;
    std::uint32_t refused_column = 0;
    // The last refusal of declarations, which names its line, and whether
    // the last text read held any arrays.
    std::string message;
    // The sprites of the declarations read last, and whether there were none.
    std::vector<DeclaredSprite> read;
    bool read_none = false;
};

PageState page;

// The most of a file that is not a bitmap the page reads.
constexpr std::size_t MAX_OTHER_FILE_BYTES = std::size_t{1} << 20;

// The browser gives a file's name without its folder.
constexpr const char* NAME_SEPARATORS = "/";

// The four greys a sprite is drawn in: each grey that sets bits, then the one
// that sets none.
constexpr std::size_t PALETTE_SIZE = std::size(GREY_CLASSES) + 1;

GreyClass palette_entry(std::size_t index) {
    return index < std::size(GREY_CLASSES) ? GREY_CLASSES[index]
                                           : GreyClass{UNSET_GREY, false, false};
}

// The entry whose bits a grey sets: any grey not listed sets none.
GreyClass class_of(int grey) {
    for (const GreyClass& entry : GREY_CLASSES) {
        if (entry.grey == grey) {
            return entry;
        }
    }
    return palette_entry(std::size(GREY_CLASSES));
}

bool in_sprite(std::uint32_t row, std::uint32_t column) {
    return row < page.size.height && column < page.size.width;
}

// A bitmap is saved only for arrays whose names are C names: then its file
// name is one that browsers keep as it is given (a browser changes an empty
// name, a space at either end, a colon), and the program gives it the same
// arrays. The prefix comes first, so a stem may begin with a digit.
constexpr const char* SAVED_NAME_RULE =
    "letters of any alphabet (such as A to Z, a to z, \u00e9, \u00df or \u65e5\u672c), "
    "digits 0 to 9 and underscores";

// The characters past ASCII that C11 takes in a name after its first
// (its annex of them, which GCC 10 and later read as UTF-8), less the
// invisible ones and the marks that join a letter before them: browsers
// drop or replace the one kind in a file name, and the other makes a name
// that compilers warn is not in its composed form.
struct CodeRange {
    std::uint32_t first;
    std::uint32_t last;
};
constexpr CodeRange NAME_CHARACTERS[] = {
    {0x00A8, 0x00A8},   {0x00AA, 0x00AA},   {0x00AF, 0x00AF},   {0x00B2, 0x00B5},
    {0x00B7, 0x00BA},   {0x00BC, 0x00BE},   {0x00C0, 0x00D6},   {0x00D8, 0x00F6},
    {0x00F8, 0x02FF},   {0x0370, 0x05FF},   {0x0606, 0x061B},   {0x061D, 0x06DC},
    {0x06DE, 0x070E},   {0x0710, 0x08E1},   {0x08E3, 0x167F},   {0x1681, 0x180D},
    {0x180F, 0x1DBF},   {0x1E00, 0x1FFF},   {0x203F, 0x2040},   {0x2054, 0x2054},
    {0x2070, 0x20CF},   {0x2100, 0x218F},   {0x2460, 0x24FF},   {0x2776, 0x2793},
    {0x2C00, 0x2DFF},   {0x2E80, 0x2FFF},   {0x3004, 0x3007},   {0x3021, 0x302F},
    {0x3031, 0x303F},   {0x3040, 0xD7FF},   {0xF900, 0xFD3D},   {0xFD40, 0xFDCF},
    {0xFDF0, 0xFE1F},   {0xFE30, 0xFE44},   {0xFE47, 0xFEFE},   {0xFF00, 0xFFF8},
    {0xFFFC, 0xFFFD},   {0x10000, 0x110BC}, {0x110BE, 0x110CC}, {0x110CE, 0x1342F},
    {0x13440, 0x1BC9F}, {0x1BCA4, 0x1D172}, {0x1D17B, 0x1FFFD}, {0x20000, 0x2FFFD},
    {0x30000, 0x3FFFD}, {0x40000, 0x4FFFD}, {0x50000, 0x5FFFD}, {0x60000, 0x6FFFD},
    {0x70000, 0x7FFFD}, {0x80000, 0x8FFFD}, {0x90000, 0x9FFFD}, {0xA0000, 0xAFFFD},
    {0xB0000, 0xBFFFD}, {0xC0000, 0xCFFFD}, {0xD0000, 0xDFFFD},
};

bool is_name_character(std::uint32_t code) {
    if (code < 0x80) {
        const bool letter = (code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z');
        return letter || (code >= '0' && code <= '9') || code == '_';
    }
    for (const CodeRange& range : NAME_CHARACTERS) {
        if (code >= range.first && code <= range.last) {
            return true;
        }
    }
    return false;
}

// The character whose UTF-8 starts at `at`, and where the next starts; 0
// for bytes that are not UTF-8 in its shortest form.
std::uint32_t next_character(const std::string& text, std::size_t& at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    constexpr std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    std::uint32_t code = length == 1 ? lead : lead & (0x7FU >> length);
    if ((lead >= 0x80 && lead < 0xC0) || lead > 0xF4 || at + length > text.size()) {
        return 0;
    }
    for (std::size_t index = 1; index < length; ++index) {
        const auto byte = static_cast<unsigned char>(text[at + index]);
        if ((byte & 0xC0U) != 0x80U) {
            return 0;
        }
        code = (code << 6U) | (byte & 0x3FU);
    }
    at += length;
    return code < smallest[length] ? 0 : code;
}

bool is_saved_name(const std::string& stem) {
    if (stem.empty()) {
        return false;
    }
    for (std::size_t at = 0; at < stem.size();) {
        if (!is_name_character(next_character(stem, at))) {
            return false;
        }
    }
    return true;
}

// An image's pixels as the browser decoded them: red, green, blue and
// alpha, row 0 at the top.
constexpr std::size_t DECODED_PIXEL_BYTES = 4;

// Whether the pixel at `at` of decoded pixels is an opaque grey, the only
// kind that a 24-bit bitmap of the same pixels could hold and the reader
// accept.
bool is_opaque_grey(const std::string& pixels, std::size_t at) {
    const char red = pixels[at];
    return red == pixels[at + 1] && red == pixels[at + 2] &&
           static_cast<unsigned char>(pixels[at + 3]) == 0xFFU;
}

// The same pixels as a 24-bit bitmap: the writer's header, and each pixel's
// blue, green and red, bottom row first.
std::string bitmap_of_pixels(const ImageSize& size, const std::string& pixels) {
    std::string bytes = bitmap_bytes(size, PlaneTable{});
    for (std::uint32_t row = 0; row < size.height; ++row) {
        for (std::uint32_t column = 0; column < size.width; ++column) {
            const std::size_t from = DECODED_PIXEL_BYTES * (std::size_t{row} * size.width + column);
            const std::size_t to =
                PIXEL_DATA_OFFSET +
                PIXEL_BYTES * (std::size_t{size.height - 1 - row} * size.width + column);
            bytes[to] = pixels[from + 2];
            bytes[to + 1] = pixels[from + 1];
            bytes[to + 2] = pixels[from];
        }
    }
    return bytes;
}

// Reads a bitmap file's bytes into the sprite, named after `name`.
const char* read_into_sprite(const std::string& file, const char* name) {
    ImageSize size;
    PlaneTable table;
    const auto* bytes = reinterpret_cast<const unsigned char*>(file.data());
    const ReadOutcome outcome = read_bitmap_bytes(bytes, file.size(), size, table);
    if (outcome != ReadOutcome::ok) {
        return message_for(outcome);
    }
    // A browser's file name holds no folder; it is read as a POSIX name.
    page.stem = symbol_stem(name, NAME_SEPARATORS);
    page.size = size;
    page.table = table;
    return "";
}

} // namespace

extern "C" {

// Room for `length` bytes that the script hands over next: a file's first
// bytes or a text. The script may write a zero byte after them.
EMSCRIPTEN_KEEPALIVE char* page_input(std::size_t length) {
    page.input.assign(length, '\0');
    return page.input.data();
}

// How much of a file the reader can ask for: the header and the pixels of
// the largest accepted image. The page reads no more of any file.
EMSCRIPTEN_KEEPALIVE std::size_t page_bytes_needed() {
    return MAX_BITMAP_BYTES;
}

EMSCRIPTEN_KEEPALIVE std::uint32_t page_max_rows() {
    return MAX_ROWS;
}

EMSCRIPTEN_KEEPALIVE std::size_t page_width_count() {
    return std::size(WIDTH_FORMATS);
}
EMSCRIPTEN_KEEPALIVE std::uint32_t page_width_at(std::size_t index) {
    return index < std::size(WIDTH_FORMATS) ? WIDTH_FORMATS[index].width : 0;
}

EMSCRIPTEN_KEEPALIVE std::size_t page_palette_size() {
    return PALETTE_SIZE;
}
EMSCRIPTEN_KEEPALIVE int page_palette_grey(std::size_t index) {
    return palette_entry(index).grey;
}
EMSCRIPTEN_KEEPALIVE int page_palette_in_d(std::size_t index) {
    return palette_entry(index).in_d_plane ? 1 : 0;
}
EMSCRIPTEN_KEEPALIVE int page_palette_in_l(std::size_t index) {
    return palette_entry(index).in_l_plane ? 1 : 0;
}

// What is said when `count` files came, not one, and when the browser could
// not read the one that came.
EMSCRIPTEN_KEEPALIVE const char* page_files_message(std::size_t count) {
    return message_for(count == 0 ? UsageOutcome::no_image : UsageOutcome::too_many_images);
}
EMSCRIPTEN_KEEPALIVE const char* page_unreadable_message() {
    return message_for(ReadOutcome::cannot_open);
}

// Reads the input as the file called `name` (UTF-8, no folder) into the
// sprite. Returns the message, "" when it was read.
EMSCRIPTEN_KEEPALIVE const char* page_read_bitmap(const char* name) {
    return read_into_sprite(page.input, name);
}

// Reads the input as the decoded pixels of an image `width` by `height`
// called `name` into the sprite, as a 24-bit bitmap of the same pixels would
// be read: its size first, then each pixel, row by row from the top. Returns
// the message, "" when it was read; page_refused_row and _column then say
// which pixel a WEIRD COLOR is for.
EMSCRIPTEN_KEEPALIVE const char* page_read_pixels(const char* name, std::uint32_t width,
                                                  std::uint32_t height) {
    const ImageSize size{width, height};
    if (!is_accepted_size(size) || page.input.size() != DECODED_PIXEL_BYTES * width * height) {
        return message_for(ReadOutcome::bad_size);
    }
    for (std::uint32_t row = 0; row < height; ++row) {
        for (std::uint32_t column = 0; column < width; ++column) {
            if (!is_opaque_grey(page.input,
                                DECODED_PIXEL_BYTES * (std::size_t{row} * width + column))) {
                page.refused_row = row;
                page.refused_column = column;
                return message_for(ReadOutcome::weird_color);
            }
        }
    }
    return read_into_sprite(bitmap_of_pixels(size, page.input), name);
}
EMSCRIPTEN_KEEPALIVE std::uint32_t page_refused_row() {
    return page.refused_row;
}
EMSCRIPTEN_KEEPALIVE std::uint32_t page_refused_column() {
    return page.refused_column;
}

// The most of a file that is not a bitmap the page reads: an image's or a
// text's. A sprite's image or its C is far smaller.
EMSCRIPTEN_KEEPALIVE std::size_t page_other_file_bytes() {
    return MAX_OTHER_FILE_BYTES;
}

// The longest text page_read_declarations reads, and the longest name a
// sprite takes: the page checks both before it hands anything over.
EMSCRIPTEN_KEEPALIVE std::size_t page_max_declarations_bytes() {
    return MAX_DECLARATIONS_BYTES;
}
EMSCRIPTEN_KEEPALIVE std::size_t page_max_stem_bytes() {
    return MAX_STEM_BYTES;
}

// The sprite `index` of the declarations read last into the sprite; 0 for
// one past them.
EMSCRIPTEN_KEEPALIVE int page_take_read(std::size_t index) {
    if (index >= page.read.size()) {
        return 0;
    }
    const DeclaredSprite& sprite = page.read[index];
    page.stem = sprite.stem;
    page.size = sprite.size;
    page.table = PlaneTable{};
    std::copy(sprite.rows.begin(), sprite.rows.end(), page.table.rows);
    return 1;
}

// Reads the input as declarations, every sprite they hold, and takes the
// first into the sprite. Returns the message, "" when they were read.
EMSCRIPTEN_KEEPALIVE const char* page_read_declarations() {
    std::size_t line = 0;
    const DeclarationsOutcome outcome = read_all_declarations(page.input, page.read, &line);
    page.read_none = outcome == DeclarationsOutcome::no_arrays;
    if (outcome != DeclarationsOutcome::ok) {
        page.message = message_for(outcome, line);
        return page.message.c_str();
    }
    page_take_read(0);
    return "";
}

// How many sprites the declarations read last hold, and whether they held
// no arrays at all, as most dropped texts do.
EMSCRIPTEN_KEEPALIVE std::size_t page_read_count() {
    return page.read.size();
}
EMSCRIPTEN_KEEPALIVE int page_read_none() {
    return page.read_none ? 1 : 0;
}

// A new sprite, all unset. 0, and the sprite as it was, for a size that no
// accepted image has.
EMSCRIPTEN_KEEPALIVE int page_new_sprite(const char* stem, std::uint32_t width,
                                         std::uint32_t height) {
    const ImageSize size{width, height};
    if (!is_accepted_size(size)) {
        return 0;
    }
    page.stem = stem;
    page.size = size;
    page.table = PlaneTable{};
    return 1;
}

// Renames the sprite's arrays.
EMSCRIPTEN_KEEPALIVE void page_set_stem(const char* stem) {
    page.stem = stem;
}

EMSCRIPTEN_KEEPALIVE const char* page_stem() {
    return page.stem.c_str();
}
EMSCRIPTEN_KEEPALIVE std::uint32_t page_width() {
    return page.size.width;
}
EMSCRIPTEN_KEEPALIVE std::uint32_t page_height() {
    return page.size.height;
}

// The grey of a pixel, row 0 at the top: one of the palette's.
EMSCRIPTEN_KEEPALIVE int page_grey(std::uint32_t row, std::uint32_t column) {
    if (!in_sprite(row, column)) {
        return UNSET_GREY;
    }
    const PlaneRow& masks = page.table.rows[row];
    const std::uint32_t bit = column_bit(page.size.width, column);
    for (const GreyClass& entry : GREY_CLASSES) {
        if (((masks.d_mask & bit) != 0) == entry.in_d_plane &&
            ((masks.l_mask & bit) != 0) == entry.in_l_plane) {
            return entry.grey;
        }
    }
    return UNSET_GREY;
}

// Draws a pixel in `grey`, which sets the bits the reader would give it.
// 1 when the pixel changed.
EMSCRIPTEN_KEEPALIVE int page_set_grey(std::uint32_t row, std::uint32_t column, int grey) {
    if (!in_sprite(row, column)) {
        return 0;
    }
    const GreyClass entry = class_of(grey);
    const std::uint32_t bit = column_bit(page.size.width, column);
    PlaneRow& masks = page.table.rows[row];
    const PlaneRow before = masks;
    masks.d_mask = entry.in_d_plane ? masks.d_mask | bit : masks.d_mask & ~bit;
    masks.l_mask = entry.in_l_plane ? masks.l_mask | bit : masks.l_mask & ~bit;
    return before.d_mask != masks.d_mask || before.l_mask != masks.l_mask ? 1 : 0;
}

// An unset row put in before row `at` (the height to add one at the end).
// 0 when the sprite has no room for it.
EMSCRIPTEN_KEEPALIVE int page_insert_row(std::uint32_t at) {
    if (page.size.height >= MAX_ROWS || at > page.size.height) {
        return 0;
    }
    for (std::uint32_t row = page.size.height; row > at; row -= 1) {
        page.table.rows[row] = page.table.rows[row - 1];
    }
    page.table.rows[at] = PlaneRow{};
    page.size.height += 1;
    return 1;
}

// Row `at` taken out. 0 when there is no such row.
EMSCRIPTEN_KEEPALIVE int page_remove_row(std::uint32_t at) {
    if (at >= page.size.height) {
        return 0;
    }
    for (std::uint32_t row = at; row + 1 < page.size.height; row += 1) {
        page.table.rows[row] = page.table.rows[row + 1];
    }
    page.size.height -= 1;
    page.table.rows[page.size.height] = PlaneRow{};
    return 1;
}

// The sprite's code.c.
EMSCRIPTEN_KEEPALIVE const char* page_text() {
    page.text = declarations_text(page.stem, page.size, page.table);
    return page.text.c_str();
}

// The sprite as a bitmap file, and the name the program gives it.
EMSCRIPTEN_KEEPALIVE const unsigned char* page_bitmap() {
    page.bitmap = bitmap_bytes(page.size, page.table);
    return reinterpret_cast<const unsigned char*>(page.bitmap.data());
}
EMSCRIPTEN_KEEPALIVE std::size_t page_bitmap_length() {
    return page.bitmap.size();
}
EMSCRIPTEN_KEEPALIVE const char* page_bitmap_name() {
    page.bitmap_name = bitmap_file_name(page.stem);
    return page.bitmap_name.c_str();
}

// Whether a bitmap saved for arrays named after `stem` keeps its name, and
// the rule, for the page to say.
EMSCRIPTEN_KEEPALIVE int page_saves_under(const char* stem) {
    return is_saved_name(stem) ? 1 : 0;
}
EMSCRIPTEN_KEEPALIVE const char* page_saved_name_rule() {
    return SAVED_NAME_RULE;
}

// The arrays' name that the program gives a bitmap saved as `file_name`,
// for a name picked in the browser's save dialog.
EMSCRIPTEN_KEEPALIVE const char* page_stem_of(const char* file_name) {
    page.picked_stem = symbol_stem(file_name, NAME_SEPARATORS);
    return page.picked_stem.c_str();
}

} // extern "C"
