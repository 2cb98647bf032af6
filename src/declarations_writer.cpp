// The output is byte-exact on every platform: the file is written in binary
// mode and its one line break is CR LF, written out in full.
#include "declarations_writer.h"

#include "platform.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

namespace {

// An element is "0x" and `digits` lower-case hex digits with leading zeros:
// printf's "0x%02x", "0x%04x" or "0x%08x".
struct ElementFormat {
    std::uint32_t width;
    const char* type;
    int digits;
};

constexpr ElementFormat ELEMENT_FORMATS[] = {
    {8, "char", 2},
    {16, "short", 4},
    {32, "long", 8},
};

// Each byte value as its two lower-case hex digits, so that an element
// costs one look-up per byte.
struct HexPairs {
    char digits[256][2];
};

constexpr HexPairs make_hex_pairs() {
    constexpr char HEX_DIGITS[] = "0123456789abcdef";
    HexPairs pairs{};
    for (int value = 0; value < 256; ++value) {
        pairs.digits[value][0] = HEX_DIGITS[value >> 4];
        pairs.digits[value][1] = HEX_DIGITS[value & 0xF];
    }
    return pairs;
}

constexpr HexPairs HEX_PAIRS = make_hex_pairs();

const ElementFormat* element_format_for(std::uint32_t width) {
    for (const ElementFormat& format : ELEMENT_FORMATS) {
        if (format.width == width) {
            return &format;
        }
    }
    return nullptr;
}

std::string folder_of(const std::string& path) {
    const std::size_t last = path.find_last_of(path_separators());
    return last == std::string::npos ? std::string() : path.substr(0, last + 1);
}

// The two declarations differ in their name's prefix, the plane they show
// and what follows their closing brace.
struct Declaration {
    const char* name_prefix;
    std::uint32_t PlaneRow::*plane;
    const char* end;
};

constexpr Declaration DECLARATIONS[] = {
    {" SD", &PlaneRow::d_mask, "};\r\n"},
    {" SL", &PlaneRow::l_mask, "};"},
};

constexpr char DECLARATION_START[] = "unsigned ";
constexpr char ELEMENTS_START[] = "[]={";

constexpr std::size_t length_of(const char* text) {
    return std::char_traits<char>::length(text);
}

// Room for code.c without its stems: for each declaration its fixed text
// with the longest type, and MAX_ROWS of the longest element, each counted
// with a comma.
constexpr std::size_t text_room() {
    std::size_t longest_type = 0;
    std::size_t longest_element = 0;
    for (const ElementFormat& format : ELEMENT_FORMATS) {
        longest_type = std::max(longest_type, length_of(format.type));
        // "0x", the digits and a comma.
        longest_element =
            std::max(longest_element, 2 + static_cast<std::size_t>(format.digits) + 1);
    }
    std::size_t room = 0;
    for (const Declaration& declaration : DECLARATIONS) {
        room += length_of(DECLARATION_START) + longest_type + length_of(declaration.name_prefix) +
                length_of(ELEMENTS_START) + MAX_ROWS * longest_element + length_of(declaration.end);
    }
    return room;
}

// Everything of code.c but the stems, which have no bound and are written
// from where they are, between the pieces of this text.
struct Text {
    char bytes[text_room()];
    std::size_t length = 0;
    std::size_t stem_at[std::size(DECLARATIONS)] = {};
};

void append(Text& text, const char* piece) {
    const std::size_t length = length_of(piece);
    std::copy(piece, piece + length, text.bytes + text.length);
    text.length += length;
}

// Formatted by hand: printf's parsing of the format for every element would
// cost more than all the rest of a conversion. Writes "0x" and the digits at
// `at`, the lowest byte's pair last, and returns the end.
char* put_element(char* at, std::uint32_t value, int digits) {
    *at++ = '0';
    *at++ = 'x';
    for (int pair = digits - 2; pair >= 0; pair -= 2) {
        std::memcpy(at + pair, HEX_PAIRS.digits[value & 0xFFU], 2);
        value >>= 8;
    }
    return at + digits;
}

void append_elements(Text& text, const ElementFormat& format, const PlaneTable& table,
                     std::uint32_t height, std::uint32_t PlaneRow::*plane) {
    char* at = text.bytes + text.length;
    for (std::uint32_t row = 0; row < height; ++row) {
        if (row > 0) {
            *at++ = ',';
        }
        at = put_element(at, table.rows[row].*plane, format.digits);
    }
    text.length = static_cast<std::size_t>(at - text.bytes);
}

bool write_bytes(std::FILE* out, const char* bytes, std::size_t length) {
    return std::fwrite(bytes, 1, length, out) == length;
}

bool write_text(std::FILE* out, const Text& text, const std::string& stem) {
    std::size_t written = 0;
    for (const std::size_t stem_at : text.stem_at) {
        if (!write_bytes(out, text.bytes + written, stem_at - written) ||
            !write_bytes(out, stem.data(), stem.size())) {
            return false;
        }
        written = stem_at;
    }
    return write_bytes(out, text.bytes + written, text.length - written);
}

} // namespace

std::string output_path_for(const std::string& program_path) {
    std::string folder = folder_of(program_path);
    // Started by name alone: the folder is the one the shell found it in, a
    // link's own folder rather than its target's. Only the system can say
    // where a program came from that PATH does not explain.
    if (folder.empty()) {
        folder = folder_of(find_on_path(program_path));
    }
    if (folder.empty()) {
        folder = folder_of(executable_path());
    }
    // Never the current folder as a guess.
    return folder.empty() ? std::string() : folder + "code.c";
}

std::string symbol_stem(const std::string& image_path) {
    const std::size_t last = image_path.find_last_of(path_separators());
    const std::string name = last == std::string::npos ? image_path : image_path.substr(last + 1);
    return name.substr(0, name.find('.'));
}

bool write_declarations_to(std::FILE* out, const std::string& stem, const ImageSize& size,
                           const PlaneTable& table) {
    const ElementFormat* format = element_format_for(size.width);
    // The text's room is counted for at most MAX_ROWS rows.
    if (format == nullptr || size.height > MAX_ROWS) {
        return false;
    }
    Text text;
    for (std::size_t i = 0; i < std::size(DECLARATIONS); ++i) {
        append(text, DECLARATION_START);
        append(text, format->type);
        append(text, DECLARATIONS[i].name_prefix);
        text.stem_at[i] = text.length;
        append(text, ELEMENTS_START);
        append_elements(text, *format, table, size.height, DECLARATIONS[i].plane);
        append(text, DECLARATIONS[i].end);
    }
    return write_text(out, text, stem);
}

bool write_declarations_and_close(std::FILE* out, const std::string& stem, const ImageSize& size,
                                  const PlaneTable& table) {
    const bool written = write_declarations_to(out, stem, size, table);
    // A full disk may only show when the buffer is flushed at close.
    const bool closed = std::fclose(out) == 0;
    return written && closed;
}

WriteOutcome write_declarations(const std::string& program_path, const std::string& image_path,
                                const ImageSize& size, const PlaneTable& table) {
    const std::string output_path = output_path_for(program_path);
    if (output_path.empty()) {
        return WriteOutcome::cannot_write;
    }
    std::string temporary_path;
    std::FILE* out = create_temporary_beside(output_path, temporary_path);
    if (out == nullptr) {
        return WriteOutcome::cannot_write;
    }
    if (write_declarations_and_close(out, symbol_stem(image_path), size, table) &&
        replace_file(temporary_path, output_path)) {
        return WriteOutcome::ok;
    }
    remove_file(temporary_path);
    return WriteOutcome::cannot_write;
}
