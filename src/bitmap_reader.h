// Reads a small grey 24-bit bitmap and sorts its pixels into the D and L
// planes.
#pragma once

#include "planes.h"

#include <cstdio>
#include <string>

// Opens the image at `path`, checks and reads it, and closes it again. On
// `ok`, `size` and `table` are complete; otherwise they are not to be used.
ReadOutcome read_bitmap(const std::string& path, ImageSize& size, PlaneTable& table);

// The same checks on an open stream, which stays open.
ReadOutcome read_bitmap_stream(std::FILE* image, ImageSize& size, PlaneTable& table);
