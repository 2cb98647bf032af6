// Feeds images the reader could accept, named with any bytes but NUL, to the
// writer's text, and checks its shape: two declarations split by one
// CR LF, each with one element per row in the width's format.
#include "declarations_writer.h"
#include "require.h"

#include <cctype>
#include <cstdint>
#include <iterator>
#include <string>

namespace {

struct Input {
    const std::uint8_t* data;
    std::size_t size;
};

std::uint8_t take_byte(Input& input) {
    if (input.size == 0) {
        return 0;
    }
    --input.size;
    return *input.data++;
}

std::uint32_t take_u32(Input& input) {
    std::uint32_t value = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        value |= static_cast<std::uint32_t>(take_byte(input)) << shift;
    }
    return value;
}

bool holds_at(const std::string& text, std::size_t at, const std::string& part) {
    return at <= text.size() && text.compare(at, part.size(), part) == 0;
}

bool is_hex_digit(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0 || (c >= 'a' && c <= 'f');
}

// Checks that `text` holds at `at` the declaration `head` + "{E,E,...};"
// with `count` elements of `digits` lower-case hex digits each, and returns
// where it ends. The name in `head` may hold line breaks, so the declaration
// is found by its length, never by a search.
std::size_t check_declaration(const std::string& text, std::size_t at, const std::string& head,
                              std::uint32_t count, std::size_t digits) {
    require(holds_at(text, at, head));
    at += head.size();
    for (std::uint32_t element = 0; element < count; ++element) {
        if (element > 0) {
            require(holds_at(text, at, ","));
            ++at;
        }
        require(holds_at(text, at, "0x") && at + 2 + digits <= text.size());
        at += 2;
        for (std::size_t i = 0; i < digits; ++i) {
            require(is_hex_digit(text[at++]));
        }
    }
    require(holds_at(text, at, "};"));
    return at + 2;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input input{data, size};
    const WidthFormat& format = WIDTH_FORMATS[take_byte(input) % std::size(WIDTH_FORMATS)];
    ImageSize image_size;
    image_size.width = format.width;
    image_size.height = take_byte(input) % (MAX_ROWS + 1);
    const auto mask = static_cast<std::uint32_t>((std::uint64_t{1} << image_size.width) - 1);
    PlaneTable table;
    for (std::uint32_t row = 0; row < image_size.height; ++row) {
        table.rows[row].d_mask = take_u32(input) & mask;
        table.rows[row].l_mask = take_u32(input) & mask;
    }
    // The rest names the image. A file name holds no NUL, but on Linux it
    // may hold line breaks, which go into the arrays' names as they are.
    std::string stem;
    while (input.size > 0) {
        const char c = static_cast<char>(take_byte(input));
        if (c != '\0') {
            stem.push_back(c);
        }
    }

    const std::string text = declarations_text(stem, image_size, table);

    // Two declarations split by one CR LF, and nothing else. A hex digit
    // stands for four pixels.
    const std::string type = format.type;
    const std::size_t digits = image_size.width / 4;
    std::size_t at =
        check_declaration(text, 0, type + " SD" + stem + "[]={", image_size.height, digits);
    require(holds_at(text, at, "\r\n"));
    at = check_declaration(text, at + 2, type + " SL" + stem + "[]={", image_size.height, digits);
    require(at == text.size());
    return 0;
}
