// Texts of about a megabyte in the shapes that once made the declarations
// reader slow or hungry, for the reader's bounds test and bench/reader.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct LargeText {
    const char* name;
    std::string text;
};

// `piece` repeated to just under `bytes`, then `tail`.
inline std::string filled(const std::string& piece, std::size_t bytes, const std::string& tail) {
    std::string text;
    text.reserve(bytes + tail.size());
    while (text.size() + piece.size() + tail.size() <= bytes) {
        text += piece;
    }
    return text + tail;
}

// Pairs of the fewest bytes, each of a name of its own: a set of as many
// sprites as a text can hold.
inline std::string distinct_pairs(std::size_t bytes) {
    std::string text;
    for (std::size_t n = 0;; ++n) {
        const std::string name = std::to_string(n);
        const std::string pair = "uint8_t SD" + name + "[]={};uint8_t SL" + name + "[]={};";
        if (text.size() + pair.size() > bytes) {
            return text;
        }
        text += pair;
    }
}

// Each ends in a pair that reads, where its shape leaves room for one, so
// that the reader goes through the whole text.
inline std::vector<LargeText> large_texts(std::size_t bytes) {
    const std::string pair = "unsigned char SDa[]={0x01};\nunsigned char SLa[]={0x02};\n";
    return {
        {"openings", filled("SD[]={", bytes, "")},
        {"blank_lines", filled("\n", bytes, pair)},
        {"blank_lines_after_comments", filled("// x\n\n", bytes, pair)},
        {"type_words",
         filled("unsigned ", bytes, "char SDa[]={0x01};\nunsigned char SLa[]={0x02};")},
        {"names_without_brackets", filled("SDa ", bytes, pair)},
        {"brackets_without_names", filled("[]={", bytes, pair)},
        {"long_names", filled("SD" + std::string(1000, 'a') + "[", bytes, pair)},
        {"pairs", filled(pair, bytes, "")},
        {"elements", filled("0x01,", bytes, "")},
        {"open_comments", filled("/*", bytes, "")},
        {"nested_conditions", filled("#if 0\n", bytes, pair)},
        {"parentheses", filled("(", bytes, pair)},
        {"distinct_pairs", distinct_pairs(bytes)},
    };
}
