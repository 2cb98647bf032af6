// Reads the two declarations that code.c holds, pasted whole or as two lines
// of a larger C file, back into a sprite's name, size and planes: the way
// back from the declarations writer's text, and from arrays written by hand.
#pragma once

#include "planes.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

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

// One sprite of a text that holds several: its rows are its height's.
struct DeclaredSprite {
    std::string stem;
    ImageSize size;
    std::vector<PlaneRow> rows;
};

// Reads every sprite of `text` into `sprites`, in the order of their SD
// definitions: each SD definition with an SL of its name is one, and is
// read as read_declarations reads the one it chooses; the writer's own text
// is one sprite. When any of those pairs is refused, so is the text: its
// fault is the answer, with its line, and `sprites` is left empty. A text
// of several sprites is a set of them, kept together, and a set opened
// without one would lose it at its next save. Time and memory are linear in
// the text, as read_declarations's are.
DeclarationsOutcome read_all_declarations(std::string_view text,
                                          std::vector<DeclaredSprite>& sprites,
                                          std::size_t* line = nullptr);
