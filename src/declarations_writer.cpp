// The output is byte-exact on every platform: the file is written in binary
// mode and its one line break is CR LF, written out in full.
#include "declarations_writer.h"

#include "platform.h"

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

constexpr char HEX_DIGITS[] = "0123456789abcdef";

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

// Formatted by hand: printf's parsing of the format for every element would
// cost more than all the rest of a conversion.
bool write_element(std::FILE* out, std::uint32_t value, int digits, bool last) {
    char text[12] = {'0', 'x'};
    std::size_t length = 2;
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
        text[length++] = HEX_DIGITS[(value >> shift) & 0xF];
    }
    if (!last) {
        text[length++] = ',';
    }
    return std::fwrite(text, 1, length, out) == length;
}

// Plane is one of PlaneRow's two masks.
bool write_elements(std::FILE* out, const ElementFormat& format, const PlaneTable& table,
                    std::uint32_t height, std::uint32_t PlaneRow::*plane) {
    for (std::uint32_t row = 0; row < height; ++row) {
        if (!write_element(out, table.rows[row].*plane, format.digits, row + 1 == height)) {
            return false;
        }
    }
    return true;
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
    if (format == nullptr) {
        return false;
    }
    return std::fprintf(out, "unsigned %s SD%s[]={", format->type, stem.c_str()) >= 0 &&
           write_elements(out, *format, table, size.height, &PlaneRow::d_mask) &&
           std::fprintf(out, "};\r\nunsigned %s SL%s[]={", format->type, stem.c_str()) >= 0 &&
           write_elements(out, *format, table, size.height, &PlaneRow::l_mask) &&
           std::fputs("};", out) >= 0;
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
