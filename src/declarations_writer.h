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

// The file step's write: puts `text` into `out` in one write and flushes it;
// false when the system's file-size limit refuses it, or the write or the
// flush failed. Apart from write_declarations so that a test can show a full
// device's failure without the right to mount one.
bool write_text(std::FILE* out, const std::string& text);

// Called, when set, with the temporary file's name once it holds the text and
// before anything else is done to it: a test puts another file in its place
// there. The program leaves it unset.
extern void (*before_replacing)(const std::string& temporary_path);

// Replaces code.c whole, or leaves an earlier one exactly as it was.
WriteOutcome write_declarations(const std::string& program_path, const std::string& image_path,
                                const ImageSize& size, const PlaneTable& table);
