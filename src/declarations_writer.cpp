// The output is byte-exact on every platform: the file is written in binary
// mode and its one line break is CR LF, written out in full.
#include "declarations_writer.h"

#include "platform.h"

#include <string>

namespace {

constexpr char HEX_DIGITS[] = "0123456789abcdef";

// A leftover temporary file of an earlier process with the same id is
// stepped over, up to this many.
constexpr unsigned TEMPORARY_NAME_TRIES = 100;

enum class Plane { d, l };

std::string folder_of(const std::string& path) {
    const std::size_t last = path.find_last_of(path_separators());
    return last == std::string::npos ? std::string() : path.substr(0, last + 1);
}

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

// Creates a new file beside `target` for writing bytes, named `target` and
// ".tmp<process id>_<n>" for the first free n below TEMPORARY_NAME_TRIES;
// never an existing file. Sets `temporary_path` to its name; nullptr when
// none could be made.
std::FILE* create_temporary_beside(const std::string& target, std::string& temporary_path) {
    // The process id keeps parallel runs apart; the number steps over a file
    // that an earlier run of the same id left behind, which stays untouched.
    for (unsigned attempt = 0; attempt < TEMPORARY_NAME_TRIES; ++attempt) {
        temporary_path =
            target + ".tmp" + std::to_string(process_id()) + "_" + std::to_string(attempt);
        std::FILE* file = nullptr;
        const NewFile created = create_new_file(temporary_path, target, file);
        if (created != NewFile::name_taken) {
            return created == NewFile::created ? file : nullptr;
        }
    }
    return nullptr;
}

} // namespace

std::string output_path_for(const std::string& program_path) {
    std::string folder = folder_of(program_path);
    // Started by name alone: the folder is the one the shell found it in, a
    // link's own folder rather than its target's, when PATH leads to this
    // very program. Only the system can say where a program came from that
    // PATH does not explain.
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

std::string declarations_text(const std::string& stem, const ImageSize& size,
                              const PlaneTable& table) {
    const WidthFormat* format = width_format_for(size.width);
    // The table holds no more than MAX_ROWS rows.
    if (format == nullptr || size.height > MAX_ROWS) {
        return std::string();
    }
    std::string text;
    append_declaration(text, *format, "SD" + stem, table, size.height, Plane::d);
    text += "\r\n";
    append_declaration(text, *format, "SL" + stem, table, size.height, Plane::l);
    return text;
}

void (*before_replacing)(const std::string& temporary_path) = nullptr;

bool write_text(std::FILE* out, const std::string& text) {
    // The whole text goes in one write, so a file too large for the system's
    // limit is known before any of it is written. A full disk may only show
    // when the buffer is flushed.
    return file_size_allowed(text.size()) &&
           std::fwrite(text.data(), 1, text.size(), out) == text.size() && std::fflush(out) == 0;
}

WriteOutcome write_declarations(const std::string& program_path, const std::string& image_path,
                                const ImageSize& size, const PlaneTable& table) {
    const std::string output_path = output_path_for(program_path);
    if (output_path.empty()) {
        return WriteOutcome::cannot_write;
    }
    const std::string text = declarations_text(symbol_stem(image_path), size, table);
    if (text.empty()) {
        return WriteOutcome::cannot_write;
    }
    std::string temporary_path;
    std::FILE* out = create_temporary_beside(output_path, temporary_path);
    if (out == nullptr) {
        return WriteOutcome::cannot_write;
    }
    if (!write_text(out, text)) {
        discard_file(out, temporary_path);
        return WriteOutcome::cannot_write;
    }
    if (before_replacing != nullptr) {
        before_replacing(temporary_path);
    }
    return replace_file(out, temporary_path, output_path) ? WriteOutcome::ok
                                                          : WriteOutcome::cannot_write;
}
