// The text of an accepted image's two planes as two C array declarations,
// and the names they take from paths: pure, over strings.
#pragma once

#include "planes.h"

#include <string>

// The folder in `path`, up to and with the last of the characters that end
// a folder name, `separators`; "" when `path` is a bare name.
std::string folder_of(const std::string& path, const char* separators);

// The image's file name, after its folder, up to its first dot: the name
// both arrays carry.
std::string symbol_stem(const std::string& image_path, const char* separators);

// The whole text of code.c: the D and the L plane's declarations, named
// after `stem`, split by CR LF, with no line break at the end; "" for a size
// that no image the reader accepts has.
std::string declarations_text(const std::string& stem, const ImageSize& size,
                              const PlaneTable& table);
