// Feeds arbitrary strings to the rules that turn paths into the array names
// and the output path, and checks what the two results must have together:
// code.c's folder is where the path's last name begins, and the stem is that
// name up to its first dot.
#include "declarations_writer.h"
#include "platform.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

bool is_separator(char c) {
    return c != '\0' && std::strchr(path_separators(), c) != nullptr;
}

bool has_separator(const std::string& text) {
    for (const char c : text) {
        if (is_separator(c)) {
            return true;
        }
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A path never holds a NUL.
    std::string path(reinterpret_cast<const char*>(data), size);
    path = path.substr(0, path.find('\0'));
    const std::string output = output_path_for(path);
    const std::string stem = symbol_stem(path);
    const std::string code = "code.c";

    // No folder and no extension in a stem.
    require(stem.find('.') == std::string::npos && !has_separator(stem));
    // code.c, when its place is known, is in a folder.
    require(output.empty() ||
            (output.size() > code.size() &&
             output.compare(output.size() - code.size(), code.size(), code) == 0 &&
             is_separator(output[output.size() - code.size() - 1])));

    // A path with a folder in it puts code.c there, and what follows that
    // folder is one name. A bare name leaves the folder to the system.
    std::string name = path;
    if (has_separator(path)) {
        require(!output.empty());
        const std::size_t folder_length = output.size() - code.size();
        require(path.compare(0, folder_length, output, 0, folder_length) == 0);
        name = path.substr(folder_length);
    }
    require(!has_separator(name));
    // The stem is that name up to its first dot.
    require(name.compare(0, stem.size(), stem) == 0);
    require(stem.size() == name.size() || name[stem.size()] == '.');
    return 0;
}
