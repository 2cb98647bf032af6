// Reads the two declarations that code.c holds, pasted whole or as two lines
// of a larger C file, back into a sprite's name, size and planes: the way
// back from the declarations writer's text, and from arrays written by hand.
#pragma once

#include "planes.h"

#include <cstddef>
#include <string>
#include <string_view>

// Reads the sprite out of `text`, which is either the writer's own text for
// some stem (whatever the stem holds), with any line break between its two
// lines, or C that a compiler takes: the first definition
// "TYPE SD<stem>[N]={E,...};" that has an SL<stem> of the same type and
// number of rows, wherever that stands. What is not compiled (comments,
// strings, #if 0 blocks) is not read. TYPE is one of WIDTH_FORMATS' types or
// fixed types, with any qualifiers and attribute words; each element is an
// integer constant that fits the width. On `ok`, `stem`, `size` and `table`
// are complete; otherwise they are not to be used, and `line`, when given,
// is where the fault is (1 the first line, 0 for the text as a whole).
// Time and memory are linear in the text; a text longer than
// MAX_DECLARATIONS_BYTES is refused unread, and no text is copied.
DeclarationsOutcome read_declarations(std::string_view text, std::string& stem, ImageSize& size,
                                      PlaneTable& table, std::size_t* line = nullptr);
