// Feeds images the reader could accept, named with any bytes but NUL, to the
// writer's text, and checks its shape: two declarations split by one
// CR LF, each with one element per row in the width's format.
#include "declarations_writer.h"
#include "require.h"
#include "sprite_input.h"

#include <cctype>
#include <cstdint>
#include <string>

namespace {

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
    FuzzInput input{data, size};
    ImageSize image_size;
    PlaneTable table;
    take_sprite(input, image_size, table);
    // The rest names the image. A file name holds no NUL, but on Linux it
    // may hold line breaks, which go into the arrays' names as they are.
    const std::string stem = take_name(input, input.size);

    const std::string text = declarations_text(stem, image_size, table);

    // Two declarations split by one CR LF, and nothing else. A hex digit
    // stands for four pixels.
    const std::string type = width_format_for(image_size.width)->type;
    const std::size_t digits = image_size.width / 4;
    std::size_t at =
        check_declaration(text, 0, type + " SD" + stem + "[]={", image_size.height, digits);
    require(holds_at(text, at, "\r\n"));
    at = check_declaration(text, at + 2, type + " SL" + stem + "[]={", image_size.height, digits);
    require(at == text.size());
    return 0;
}
