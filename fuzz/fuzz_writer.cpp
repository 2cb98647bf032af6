// Feeds images the reader could accept through the writer, and checks the
// shape of the text: two lines split by one CR LF, each a declaration with
// one element per row in the width's format.
#include "declarations_writer.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// Checks "unsigned TYPE PREFIXSTEM[]={E,E,...};" with `count` elements of
// `digits` lower-case hex digits each.
void check_declaration(const std::string& line, const std::string& head, std::uint32_t count,
                       std::size_t digits) {
    require(line.compare(0, head.size(), head) == 0);
    require(line.size() >= head.size() + 2 && line.compare(line.size() - 2, 2, "};") == 0);
    const std::string elements = line.substr(head.size(), line.size() - head.size() - 2);
    const std::size_t element_size = digits + 2;
    const std::size_t expected_size = count == 0 ? 0 : count * element_size + (count - 1);
    require(elements.size() == expected_size);
    for (std::size_t at = 0; at < elements.size(); at += element_size + 1) {
        require(elements.compare(at, 2, "0x") == 0);
        for (std::size_t i = 0; i < digits; ++i) {
            const char c = elements[at + 2 + i];
            require(std::isdigit(static_cast<unsigned char>(c)) != 0 || (c >= 'a' && c <= 'f'));
        }
        require(at + element_size == elements.size() || elements[at + element_size] == ',');
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input input{data, size};
    static const std::uint32_t WIDTHS[] = {8, 16, 32};
    ImageSize image_size;
    image_size.width = WIDTHS[take_byte(input) % 3];
    image_size.height = take_byte(input) % (MAX_ROWS + 1);
    const std::uint32_t mask =
        image_size.width == 32 ? 0xFFFFFFFFu : (std::uint32_t{1} << image_size.width) - 1;
    PlaneTable table;
    for (std::uint32_t row = 0; row < image_size.height; ++row) {
        table.rows[row].d_mask = take_u32(input) & mask;
        table.rows[row].l_mask = take_u32(input) & mask;
    }
    // The rest names the image; a file name holds no NUL, and no line break
    // that would split a declaration.
    std::string stem;
    while (input.size > 0) {
        const char c = static_cast<char>(take_byte(input));
        if (c != '\0' && c != '\r' && c != '\n') {
            stem.push_back(c);
        }
    }

    char* buffer = nullptr;
    std::size_t length = 0;
    std::FILE* out = open_memstream(&buffer, &length);
    require(out != nullptr);
    require(write_declarations_to(out, stem, image_size, table));
    std::fclose(out);
    const std::string text(buffer, length);
    std::free(buffer);

    const std::size_t line_break = text.find("\r\n");
    require(line_break != std::string::npos);
    require(text.find_first_of("\r\n", line_break + 2) == std::string::npos);
    require(text.find_first_of("\r\n") == line_break);

    static const char* const TYPES[] = {"char", "short", "long"};
    const std::string type = TYPES[image_size.width / 16];
    const std::size_t digits = image_size.width / 4;
    check_declaration(text.substr(0, line_break), "unsigned " + type + " SD" + stem + "[]={",
                      image_size.height, digits);
    check_declaration(text.substr(line_break + 2), "unsigned " + type + " SL" + stem + "[]={",
                      image_size.height, digits);
    return 0;
}
