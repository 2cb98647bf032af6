// A small scanner over the text that knows the one shape of definition the
// writer makes. Mentions of the arrays that are not their
// definitions (an extern line, a use) are stepped over.
#include "declarations_reader.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The words that may make up an element type, so that a comment or other
// code before the definition is not taken for part of its type.
constexpr const char* TYPE_WORDS[] = {"unsigned", "signed", "char",     "short", "int",
                                      "long",     "const",  "volatile", "static"};

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Bytes of UTF-8 names count as letters, as the writer puts them into names.
bool is_word_char(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x80 || (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') ||
           (byte >= 'A' && byte <= 'Z') || c == '_';
}

bool is_type_word(const std::string& word) {
    for (const char* type_word : TYPE_WORDS) {
        if (word == type_word) {
            return true;
        }
    }
    return false;
}

std::size_t skip_spaces(const std::string& text, std::size_t at) {
    while (at < text.size() && is_space(text[at])) {
        ++at;
    }
    return at;
}

// Steps over `token` after any spaces; npos when something else stands there.
std::size_t expect(const std::string& text, std::size_t at, char token) {
    at = skip_spaces(text, at);
    return at < text.size() && text[at] == token ? at + 1 : std::string::npos;
}

// The longest name tried: more than any file name's stem holds (255 bytes,
// or 255 UTF-16 units, at most 765 bytes of UTF-8), so that a long text
// is not searched from every mention for every "[]={" after it.
constexpr std::size_t MAX_STEM_BYTES = 1024;

// Just after "[]={", with any spaces between its parts, at `at`; npos when
// something else stands there.
std::size_t after_opening(const std::string& text, std::size_t at) {
    std::size_t next = at;
    for (const char token : {'[', ']', '=', '{'}) {
        next = next == std::string::npos ? next : expect(text, next, token);
    }
    return next;
}

// A definition's start: "<prefix><stem>" at a word's start, then "[]={".
struct Definition {
    std::size_t name_at = std::string::npos;
    std::string stem;
    std::size_t elements_at = 0; // just after the "{"
};

bool starts_word(const std::string& text, std::size_t at) {
    return at == 0 || !is_word_char(text[at - 1]);
}

// Every way to read the text as a definition of `prefix`, in the text's
// order and the longest name first. A file's name may hold any character,
// "[]={" and "};" among them, so the name is whatever stands between the
// prefix and a "[" that opens the elements, spaces included: the writer puts
// none of its own there. Of "SDx[]={0x01};y[]={", the name is "x[]={0x01};y"
// when an SL of that name follows.
std::vector<Definition> definitions_of(const std::string& text, const char* prefix) {
    std::vector<Definition> found;
    for (std::size_t at = text.find(prefix); at != std::string::npos;
         at = text.find(prefix, at + 1)) {
        if (!starts_word(text, at)) {
            continue;
        }
        const auto longest_first = found.end() - found.begin();
        const std::size_t last = std::min(text.size(), at + 2 + MAX_STEM_BYTES);
        for (std::size_t end = text.find('[', at + 2); end < last; end = text.find('[', end + 1)) {
            const std::size_t next = after_opening(text, end);
            if (next != std::string::npos) {
                found.insert(found.begin() + longest_first,
                             {at, text.substr(at + 2, end - at - 2), next});
            }
        }
    }
    return found;
}

// The first definition of `prefix` followed by exactly `stem`; a layout may
// put spaces before its "[".
Definition definition_named(const std::string& text, const char* prefix, const std::string& stem) {
    const std::string name = prefix + stem;
    for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
        const std::size_t next = after_opening(text, at + name.size());
        if (starts_word(text, at) && next != std::string::npos) {
            return {at, stem, next};
        }
    }
    return {};
}

// Steps back over spaces from `end`; a line before the name that ends in a
// "//" comment ends where the comment starts, so no word of it is read.
std::size_t skip_spaces_back(const std::string& text, std::size_t end) {
    while (end > 0 && is_space(text[end - 1])) {
        --end;
        if (text[end] == '\n') {
            const std::size_t line_start = text.rfind('\n', end == 0 ? 0 : end - 1);
            const std::size_t from = line_start == std::string::npos ? 0 : line_start + 1;
            const std::size_t comment = text.find("//", from);
            if (comment < end) {
                end = comment;
            }
        }
    }
    return end;
}

// The words just before the name, back to the first that is not a type word.
const WidthFormat* type_before(const std::string& text, std::size_t name_at) {
    std::string type;
    std::size_t end = name_at;
    for (;;) {
        end = skip_spaces_back(text, end);
        std::size_t start = end;
        while (start > 0 && is_word_char(text[start - 1])) {
            --start;
        }
        const std::string word = text.substr(start, end - start);
        if (word.empty() || !is_type_word(word)) {
            break;
        }
        if (!type.empty()) {
            type.insert(0, 1, ' ');
        }
        type.insert(0, word);
        end = start;
    }
    for (const WidthFormat& format : WIDTH_FORMATS) {
        if (type == format.type) {
            return &format;
        }
    }
    return nullptr;
}

// The elements from just after "{" to the "};"; each goes into the D or the
// L mask of its row, as `mask` picks.
DeclarationsOutcome read_elements(const std::string& text, std::size_t at,
                                  const WidthFormat& format, PlaneTable& table,
                                  std::uint32_t PlaneRow::*mask, std::uint32_t& rows) {
    rows = 0;
    at = skip_spaces(text, at);
    if (at < text.size() && text[at] == '}') {
        return expect(text, at + 1, ';') == std::string::npos ? DeclarationsOutcome::bad_syntax
                                                              : DeclarationsOutcome::ok;
    }
    for (;;) {
        at = skip_spaces(text, at);
        if (text.compare(at, 2, "0x") != 0) {
            return DeclarationsOutcome::bad_element;
        }
        at += 2;
        std::uint32_t value = 0;
        int digits = 0;
        for (; at < text.size() && is_word_char(text[at]); ++at, ++digits) {
            const char* digit = std::strchr(HEX_DIGITS, text[at]);
            if (digit == nullptr) {
                return DeclarationsOutcome::bad_element;
            }
            value = value << 4U | static_cast<std::uint32_t>(digit - HEX_DIGITS);
        }
        if (digits == 0) {
            return DeclarationsOutcome::bad_element;
        }
        if (digits != format.digits) {
            return digits > format.digits ? DeclarationsOutcome::element_too_wide
                                          : DeclarationsOutcome::element_too_short;
        }
        if (rows == MAX_ROWS) {
            return DeclarationsOutcome::too_many_rows;
        }
        table.rows[rows].*mask = value;
        ++rows;
        at = skip_spaces(text, at);
        if (at < text.size() && text[at] == ',') {
            ++at;
            continue;
        }
        if (at < text.size() && text[at] == '}') {
            return expect(text, at + 1, ';') == std::string::npos ? DeclarationsOutcome::bad_syntax
                                                                  : DeclarationsOutcome::ok;
        }
        return DeclarationsOutcome::bad_syntax;
    }
}

// The sprite of the definitions `d` and `l`, or what is wrong with them.
DeclarationsOutcome read_pair(const std::string& text, const Definition& d, const Definition& l,
                              ImageSize& size, PlaneTable& table) {
    const WidthFormat* d_format = type_before(text, d.name_at);
    const WidthFormat* l_format = type_before(text, l.name_at);
    if (d_format == nullptr || l_format == nullptr) {
        return DeclarationsOutcome::bad_type;
    }
    if (d_format != l_format) {
        return DeclarationsOutcome::types_differ;
    }
    table = PlaneTable{};
    std::uint32_t d_rows = 0;
    std::uint32_t l_rows = 0;
    DeclarationsOutcome outcome =
        read_elements(text, d.elements_at, *d_format, table, &PlaneRow::d_mask, d_rows);
    if (outcome == DeclarationsOutcome::ok) {
        outcome = read_elements(text, l.elements_at, *l_format, table, &PlaneRow::l_mask, l_rows);
    }
    if (outcome != DeclarationsOutcome::ok) {
        return outcome;
    }
    if (d_rows != l_rows) {
        return DeclarationsOutcome::rows_differ;
    }
    size = ImageSize{d_format->width, d_rows};
    return DeclarationsOutcome::ok;
}

} // namespace

// The first SD definition with an SL of its name that reads whole is the
// sprite; when none does, the first such pair's fault is the answer.
DeclarationsOutcome read_declarations(const std::string& text, std::string& stem, ImageSize& size,
                                      PlaneTable& table) {
    const std::vector<Definition> ds = definitions_of(text, D_ARRAY_PREFIX);
    if (ds.empty()) {
        return definitions_of(text, L_ARRAY_PREFIX).empty() ? DeclarationsOutcome::no_arrays
                                                            : DeclarationsOutcome::no_d_array;
    }
    DeclarationsOutcome first = DeclarationsOutcome::no_l_array;
    for (const Definition& d : ds) {
        const Definition l = definition_named(text, L_ARRAY_PREFIX, d.stem);
        if (l.name_at == std::string::npos) {
            continue;
        }
        const DeclarationsOutcome outcome = read_pair(text, d, l, size, table);
        if (outcome == DeclarationsOutcome::ok) {
            stem = d.stem;
            return outcome;
        }
        if (first == DeclarationsOutcome::no_l_array) {
            first = outcome;
        }
    }
    return first;
}
