// Writes an accepted image's two planes as two C array declarations into
// code.c beside the program.
#pragma once

#include "planes.h"

#include <cstdio>
#include <string>

// code.c in the program's own folder, or "" when that cannot be found.
std::string output_path_for(const std::string& program_path);

// The image's file name up to its first dot: the name both arrays carry.
std::string symbol_stem(const std::string& image_path);

// The whole text of code.c: the D and the L plane's declarations, named
// after `stem`, split by CR LF, with no line break at the end; "" for a size
// that no image the reader accepts has.
std::string declarations_text(const std::string& stem, const ImageSize& size,
                              const PlaneTable& table);

// The file step's last write: puts `text` into `out` in one write and closes
// it; false when the system's file-size limit refuses it, or any write or
// the close failed. Apart from write_declarations so that a test can show a
// full device's failure without the right to mount one.
bool write_text_and_close(std::FILE* out, const std::string& text);

// Replaces code.c whole, or leaves an earlier one exactly as it was.
WriteOutcome write_declarations(const std::string& program_path, const std::string& image_path,
                                const ImageSize& size, const PlaneTable& table);
