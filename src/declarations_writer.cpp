// The output is byte-exact on every platform: its one line break is CR LF,
// written out in full.
#include "declarations_writer.h"

#include <string>

namespace {

enum class Plane { d, l };

void append_element(std::string& text, std::uint32_t value, int digits) {
    text += "0x";
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
        text += HEX_DIGITS[(value >> shift) & 0xFU];
    }
}

// "TYPE NAME[]={E,E,...};" with one element per row, top row first.
void append_declaration(std::string& text, const WidthFormat& format, const std::string& name,
                        const PlaneTable& table, std::uint32_t height, Plane plane) {
    text += format.type;
    text += ' ';
    text += name;
    text += "[]={";
    for (std::uint32_t row = 0; row < height; ++row) {
        if (row > 0) {
            text += ',';
        }
        const PlaneRow& masks = table.rows[row];
        append_element(text, plane == Plane::d ? masks.d_mask : masks.l_mask, format.digits);
    }
    text += "};";
}

} // namespace

std::string declarations_text(const std::string& stem, const ImageSize& size,
                              const PlaneTable& table) {
    if (!is_accepted_size(size)) {
        return std::string();
    }
    const WidthFormat& format = *width_format_for(size.width);
    std::string text;
    append_declaration(text, format, D_ARRAY_PREFIX + stem, table, size.height, Plane::d);
    text += "\r\n";
    append_declaration(text, format, L_ARRAY_PREFIX + stem, table, size.height, Plane::l);
    return text;
}
