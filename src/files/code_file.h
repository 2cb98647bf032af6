// code.c's file step: where it goes, beside the program, and how it is
// replaced whole through a temporary file, on the platform layer.
#pragma once

#include "planes.h"

#include <cstdio>
#include <string>

// code.c in the program's own folder, or "" when that cannot be found.
std::string output_path_for(const std::string& program_path);

// The name both arrays carry, read from a path as this system writes paths.
std::string symbol_stem(const std::string& image_path);

// Puts `text` into `out` in one write and flushes it; false when the
// system's file-size limit refuses it, or the write or the flush failed.
// Apart from write_declarations so that a test can show a full device's
// failure without the right to mount one.
bool write_text(std::FILE* out, const std::string& text);

// Called, when set, with the temporary file's name once it holds the text and
// before anything else is done to it: a test puts another file in its place
// there. The program leaves it unset.
extern void (*before_replacing)(const std::string& temporary_path);

// Replaces code.c whole, or leaves an earlier one exactly as it was.
WriteOutcome write_declarations(const std::string& program_path, const std::string& image_path,
                                const ImageSize& size, const PlaneTable& table);
