// Writes a sprite's two planes as the 24-bit bitmap the reader accepts: the
// way back from planes to a file the program converts.
#pragma once

#include "planes.h"

#include <string>

// The whole file: a 54-byte header, then each pixel's grey in its three
// channels, bottom row first. "" for a size that no accepted image has.
std::string bitmap_bytes(const ImageSize& size, const PlaneTable& table);

// The file name the program gives arrays named `stem`.
std::string bitmap_file_name(const std::string& stem);
