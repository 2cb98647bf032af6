// The file is written in binary mode, so the text's bytes are code.c's on
// every platform, and it is only ever replaced whole.
#include "code_file.h"

#include "declarations_writer.h"
#include "names.h"
#include "platform.h"

#include <string>

namespace {

// A leftover temporary file of an earlier process with the same id is
// stepped over, up to this many.
constexpr unsigned TEMPORARY_NAME_TRIES = 100;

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
    std::string folder = folder_of(program_path, path_separators());
    // Started by name alone: the folder is the one the shell found it in, a
    // link's own folder rather than its target's, when PATH leads to this
    // very program. Only the system can say where a program came from that
    // PATH does not explain.
    if (folder.empty()) {
        folder = folder_of(find_on_path(program_path), path_separators());
    }
    if (folder.empty()) {
        folder = folder_of(executable_path(), path_separators());
    }
    // Never the current folder as a guess.
    return folder.empty() ? std::string() : folder + "code.c";
}

std::string symbol_stem(const std::string& image_path) {
    return symbol_stem(image_path, path_separators());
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
