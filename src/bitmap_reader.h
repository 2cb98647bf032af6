// Checks a small grey 24-bit bitmap, given as its bytes, and classes its
// pixels into the D and L planes. Nothing here touches a file.
#pragma once

#include "planes.h"

#include <cstddef>

// The most of a file the checks ever look at: the header and the pixels of
// the largest accepted image.
constexpr std::size_t MAX_BITMAP_BYTES = PIXEL_DATA_OFFSET + PIXEL_BYTES * WIDEST * MAX_ROWS;

// How many bytes from the file's start the checks look at, given its first
// `length` bytes, all of the header that there is: the header and exactly
// the pixels its size calls for, or `length` when the checks need no more.
std::size_t bitmap_bytes_needed(const unsigned char* bytes, std::size_t length);

// Checks the file's first `length` bytes, where a file ends that has no
// more, and classes its pixels. On `ok`, `size` and `table` are complete;
// otherwise they are not to be used. Bytes after the last pixel are ignored.
ReadOutcome read_bitmap_bytes(const unsigned char* bytes, std::size_t length, ImageSize& size,
                              PlaneTable& table);
