// The names a run takes from paths: the folder that code.c goes in, and the
// name both arrays carry. Pure, over strings, for any platform's separators.
#pragma once

#include <string>

// The folder in `path`, up to and with the last of the characters that end
// a folder name, `separators`; "" when `path` is a bare name.
std::string folder_of(const std::string& path, const char* separators);

// The image's file name, after its folder, up to its first dot: the name
// both arrays carry.
std::string symbol_stem(const std::string& image_path, const char* separators);
