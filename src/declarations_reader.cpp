// A small scanner over the text, forward only, that knows the one shape of
// definition the writer makes. Mentions of the arrays that are not their
// definitions (an extern line, a use) are stepped over.
#include "declarations_reader.h"

#include <cstring>

namespace {

// The words that may make up an element type, so that a comment or other
// code before the definition is not taken for part of its type.
constexpr const char* TYPE_WORDS[] = {"unsigned", "signed", "char",     "short", "int",
                                      "long",     "const",  "volatile", "static"};

constexpr const char* LOWER_HEX_DIGITS = "0123456789abcdef";

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Bytes of UTF-8 names count as letters, as the writer puts them into names.
bool is_word_char(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x80 || (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') ||
           (byte >= 'A' && byte <= 'Z') || c == '_';
}

// No name the writer gives holds these: they end a name, or a file name's
// stem cannot hold them.
bool ends_stem(char c) {
    return c == '\0' || std::strchr("[]{}();=,./\\\r\n", c) != nullptr;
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

// A definition's start: "<prefix><stem>" at a word's start, then "[]={".
struct Definition {
    std::size_t name_at = std::string::npos;
    std::string stem;
    std::size_t elements_at = 0; // just after the "{"
};

// The first definition of `prefix` in the text, with the name `stem`
// unless that is null.
Definition find_definition(const std::string& text, const char* prefix, const std::string* stem) {
    for (std::size_t at = text.find(prefix); at != std::string::npos;
         at = text.find(prefix, at + 1)) {
        if (at > 0 && is_word_char(text[at - 1])) {
            continue;
        }
        std::size_t end = at + 2;
        while (end < text.size() && !ends_stem(text[end])) {
            ++end;
        }
        // Spaces before the "[" are not part of the name.
        std::size_t name_end = end;
        while (name_end > at + 2 && is_space(text[name_end - 1])) {
            --name_end;
        }
        const std::string found = text.substr(at + 2, name_end - at - 2);
        if (stem != nullptr && found != *stem) {
            continue;
        }
        std::size_t next = expect(text, end, '[');
        for (const char token : {']', '=', '{'}) {
            next = next == std::string::npos ? next : expect(text, next, token);
        }
        if (next != std::string::npos) {
            return {at, found, next};
        }
    }
    return {};
}

// The words just before the name, back to the first that is not a type word.
const WidthFormat* type_before(const std::string& text, std::size_t name_at) {
    std::string type;
    std::size_t end = name_at;
    for (;;) {
        while (end > 0 && is_space(text[end - 1])) {
            --end;
        }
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
            const char* digit = std::strchr(LOWER_HEX_DIGITS, text[at]);
            if (digit == nullptr) {
                return DeclarationsOutcome::bad_element;
            }
            value = value << 4U | static_cast<std::uint32_t>(digit - LOWER_HEX_DIGITS);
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

} // namespace

DeclarationsOutcome read_declarations(const std::string& text, std::string& stem, ImageSize& size,
                                      PlaneTable& table) {
    const Definition d = find_definition(text, "SD", nullptr);
    if (d.name_at == std::string::npos) {
        return find_definition(text, "SL", nullptr).name_at == std::string::npos
                   ? DeclarationsOutcome::no_arrays
                   : DeclarationsOutcome::no_d_array;
    }
    const Definition l = find_definition(text, "SL", &d.stem);
    if (l.name_at == std::string::npos) {
        return DeclarationsOutcome::no_l_array;
    }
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
    stem = d.stem;
    size = ImageSize{d_format->width, d_rows};
    return DeclarationsOutcome::ok;
}
