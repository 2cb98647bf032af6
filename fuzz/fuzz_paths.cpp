// Feeds arbitrary paths, with any characters as the ones that end a folder
// name, to the rules that read a path's folder and its arrays' name, and
// checks what the two results must have together: the folder ends where the
// path's last name begins, and the stem is that name up to its first dot.
#include "names.h"
#include "require.h"

#include <cstdint>
#include <string>

// The input is the separators, a NUL, then the path, which never holds a NUL.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\0');
    const std::string separators = input.substr(0, split);
    std::string path = split == std::string::npos ? std::string() : input.substr(split + 1);
    path = path.substr(0, path.find('\0'));

    const std::string folder = folder_of(path, separators.c_str());
    const std::string stem = symbol_stem(path, separators.c_str());

    // The folder is the path's start, up to and with a separator.
    require(path.compare(0, folder.size(), folder) == 0);
    require(folder.empty() || separators.find(folder.back()) != std::string::npos);
    // What follows it is one name.
    const std::string name = path.substr(folder.size());
    require(name.find_first_of(separators) == std::string::npos);
    // The stem is that name up to its first dot.
    require(stem.find('.') == std::string::npos);
    require(name.compare(0, stem.size(), stem) == 0);
    require(stem.size() == name.size() || name[stem.size()] == '.');
    return 0;
}
