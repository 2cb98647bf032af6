// Reads the sprite's two arrays out of a text: first as the writer's own
// text, whose names may hold anything; else as C, through a lexer that steps
// over what a compiler does not compile (comments, strings, directives and
// the groups of #if 0) and a reader of the one shape of definition the
// arrays take. A pass counts the definitions, the next notes each in 16
// bytes, a last reads the pair that is the sprite, or every pair, into their
// rows: each pass goes once over the text, and nothing is searched from more
// than one place.
#include "declarations_reader.h"

#include "declarations_writer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <numeric>
#include <optional>
#include <string_view>
#include <vector>

namespace {

using Offset = std::uint32_t;
static_assert(MAX_DECLARATIONS_BYTES < UINT32_MAX, "an offset into a read text fits 32 bits");
static_assert(MAX_ROWS <= UINT8_MAX, "a definition's row count fits its note");

constexpr std::size_t PREFIX_BYTES = sizeof D_ARRAY_PREFIX - 1;
static_assert(sizeof L_ARRAY_PREFIX == sizeof D_ARRAY_PREFIX, "both prefixes are as long");

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

// ---- Bytes --------------------------------------------------------------

// U+00A0 in UTF-8, which a copy from a page may hold where spaces were.
bool is_no_break_space(std::string_view text, std::size_t at) {
    return at + 1 < text.size() && text[at] == '\xC2' && text[at + 1] == '\xA0';
}

// The bytes of the space at `at`, 0 when none stands there.
std::size_t space_at(std::string_view text, std::size_t at) {
    const char c = text[at];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f') {
        return 1;
    }
    return is_no_break_space(text, at) ? 2 : 0;
}

// Bytes of UTF-8 names count as letters, as the writer puts them into names
// and compilers take them.
bool is_word_char(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x80 || (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') ||
           (byte >= 'A' && byte <= 'Z') || c == '_';
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// A digit's value in any base up to 16; 16 for a byte that is no digit.
unsigned digit_value(char c) {
    if (is_digit(c)) {
        return static_cast<unsigned>(c - '0');
    }
    if (c >= 'a' && c <= 'f') {
        return static_cast<unsigned>(c - 'a') + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<unsigned>(c - 'A') + 10;
    }
    return 16;
}

// Line 1 is the first; a line ends at LF, CR LF or a lone CR.
std::size_t line_of(std::string_view text, std::size_t at) {
    std::size_t line = 1;
    for (std::size_t i = 0; i < at && i < text.size(); ++i) {
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) {
            ++line;
        }
    }
    return line;
}

// ---- The writer's own text ----------------------------------------------

// `rows` elements of the writer's, "0x" and the format's digits split by
// commas, from `at` into `mask` of each row.
bool read_written_elements(std::string_view text, std::size_t at, std::uint32_t rows,
                           const WidthFormat& format, std::uint32_t PlaneRow::*mask,
                           PlaneTable& table) {
    const std::size_t element_bytes = 2 + static_cast<std::size_t>(format.digits);
    for (std::uint32_t row = 0; row < rows; ++row) {
        const std::size_t digits_at = at + row * (element_bytes + 1) + 2;
        std::uint32_t value = 0;
        for (std::size_t i = digits_at; i < digits_at + element_bytes - 2; ++i) {
            const unsigned digit = digit_value(text[i]);
            if (digit >= 16) {
                return false;
            }
            value = value << 4U | digit;
        }
        table.rows[row].*mask = value;
    }
    return true;
}

// Whether the text from `begin` to `end` is the writer's text of `format`
// for some stem, with `separator` for its line break.
bool read_written_as(std::string_view text, std::size_t begin, std::size_t end,
                     const WidthFormat& format, const char* separator, std::string& stem,
                     ImageSize& size, PlaneTable& table) {
    // The L line's elements, back from its "};" to the "{" before them,
    // give the number of rows; the lengths then give the stem's.
    const std::size_t head = std::strlen(format.type) + 1 + PREFIX_BYTES;
    const std::size_t element_bytes = 2 + static_cast<std::size_t>(format.digits);
    if (end - begin < head + 2 || text.substr(end - 2, 2) != "};") {
        return false;
    }
    const std::size_t longest_list = MAX_ROWS * (element_bytes + 1);
    std::size_t open = end - 2;
    while (open > begin && end - 2 - open <= longest_list && text[open - 1] != '{') {
        --open;
    }
    const std::size_t list = end - 2 - open;
    if (open == begin || text[open - 1] != '{' ||
        (list != 0 && (list + 1) % (element_bytes + 1) != 0)) {
        return false;
    }
    const auto rows = static_cast<std::uint32_t>(list == 0 ? 0 : (list + 1) / (element_bytes + 1));
    if (rows > MAX_ROWS) {
        return false;
    }
    const std::size_t line_tail = std::strlen("[]={") + list + std::strlen("};");
    const std::size_t separator_bytes = std::strlen(separator);
    const std::size_t total = end - begin;
    if (total < separator_bytes || (total - separator_bytes) % 2 != 0 ||
        (total - separator_bytes) / 2 < head + line_tail) {
        return false;
    }
    const std::size_t line = (total - separator_bytes) / 2;
    if (text.substr(begin + line, separator_bytes) != separator) {
        return false;
    }
    const std::size_t stem_bytes = line - head - line_tail;
    const ImageSize read_size{format.width, rows};
    PlaneTable read_table;
    if (!read_written_elements(text, begin + head + stem_bytes + 4, rows, format, &PlaneRow::d_mask,
                               read_table) ||
        !read_written_elements(text, open, rows, format, &PlaneRow::l_mask, read_table)) {
        return false;
    }
    const std::string read_stem(text.substr(begin + head, stem_bytes));
    std::string written = declarations_text(read_stem, read_size, read_table);
    written.replace(line, 2, separator);
    if (text.substr(begin, total) != written) {
        return false;
    }
    stem = read_stem;
    size = read_size;
    table = read_table;
    return true;
}

// The writer's text, as the writer wrote it but for its line break, after
// a byte-order mark and between spaces: a stem that is no C name comes back
// whole, spaces and all.
bool read_written(std::string_view text, std::string& stem, ImageSize& size, PlaneTable& table) {
    std::size_t begin =
        text.substr(0, BYTE_ORDER_MARK.size()) == BYTE_ORDER_MARK ? BYTE_ORDER_MARK.size() : 0;
    while (begin < text.size() && space_at(text, begin) > 0) {
        begin += space_at(text, begin);
    }
    std::size_t end = text.size();
    while (end > begin && space_at(text, end - 1) == 1) {
        --end;
    }
    for (const WidthFormat& format : WIDTH_FORMATS) {
        const std::string head = std::string(format.type) + ' ' + D_ARRAY_PREFIX;
        if (text.substr(begin, head.size()) != head) {
            continue;
        }
        for (const char* separator : {"\r\n", "\n", "\r"}) {
            if (read_written_as(text, begin, end, format, separator, stem, size, table)) {
                return true;
            }
        }
    }
    return false;
}

// ---- The lexer ----------------------------------------------------------

enum class Kind { end, word, number, string, punctuator };

struct Token {
    Kind kind = Kind::end;
    std::size_t begin = 0;
    std::size_t end = 0;
};

// How an open #if group goes on: no branch read yet (the group started with
// #if 0), one surely taken (#if 1: the rest are not compiled), or none
// known, so that each is read.
enum class Group : unsigned char { seeking, taken, unknown };

// A directive's condition, when it is a plain number.
enum class Condition { zero, nonzero, unknown };

struct Scanner {
    std::string_view text;
    std::size_t at = 0;
    // Only spaces and comments since the line began: a '#' starts a directive.
    bool line_start = true;
    std::vector<Group> groups;
    // In a branch that is not compiled, with this many groups opened inside it.
    bool skipping = false;
    std::size_t skipped_groups = 0;
    Token token;
};

// Just past the end of a line comment, or of a directive's line: a
// backslash before the line break continues it.
std::size_t line_end(std::string_view text, std::size_t at) {
    for (; at < text.size(); ++at) {
        if (text[at] == '\n') {
            const bool continued = (at >= 1 && text[at - 1] == '\\') ||
                                   (at >= 2 && text[at - 1] == '\r' && text[at - 2] == '\\');
            if (!continued) {
                return at;
            }
        }
    }
    return at;
}

std::size_t block_comment_end(std::string_view text, std::size_t at) {
    const std::size_t close = text.find("*/", at + 2);
    return close == std::string_view::npos ? text.size() : close + 2;
}

// Just past a string or character constant from its opening quote at `at`;
// one left open ends with its line, as a compiler's lexer ends it.
std::size_t quoted_end(std::string_view text, std::size_t at) {
    const char quote = text[at];
    for (++at; at < text.size() && text[at] != '\n'; ++at) {
        if (text[at] == '\\') {
            ++at;
        } else if (text[at] == quote) {
            return at + 1;
        }
    }
    return std::min(at, text.size());
}

bool starts_comment(std::string_view text, std::size_t at) {
    return text[at] == '/' && at + 1 < text.size() && (text[at + 1] == '/' || text[at + 1] == '*');
}

std::size_t comment_end(std::string_view text, std::size_t at) {
    return text[at + 1] == '/' ? line_end(text, at) : block_comment_end(text, at);
}

// Steps over spaces and comments.
void skip_blank(Scanner& s) {
    while (s.at < s.text.size()) {
        const char c = s.text[s.at];
        if (c == '\n' || c == '\r') {
            s.line_start = true;
            ++s.at;
        } else if (space_at(s.text, s.at) > 0) {
            s.at += space_at(s.text, s.at);
        } else if (starts_comment(s.text, s.at)) {
            s.at = comment_end(s.text, s.at);
        } else {
            return;
        }
    }
}

// Just past the directive that starts at `at`: its line, continued by
// backslashes and by comments that go on past it.
std::size_t directive_end(std::string_view text, std::size_t at) {
    while (at < text.size() && text[at] != '\n') {
        if (starts_comment(text, at)) {
            at = comment_end(text, at);
        } else if (text[at] == '"' || text[at] == '\'') {
            at = quoted_end(text, at);
        } else if (text[at] == '\\' && at + 1 < text.size() &&
                   (text[at + 1] == '\n' || text[at + 1] == '\r')) {
            at += text[at + 1] == '\r' && at + 2 < text.size() && text[at + 2] == '\n' ? 3U : 2U;
        } else {
            ++at;
        }
    }
    return at;
}

std::size_t skip_directive_spaces(std::string_view text, std::size_t at, std::size_t end) {
    while (at < end && (text[at] == ' ' || text[at] == '\t' || starts_comment(text, at))) {
        at = text[at] == '/' ? std::min(comment_end(text, at), end) : at + 1;
    }
    return at;
}

// #if's or #elif's condition from `at`: known when it is one number alone.
Condition condition_of(std::string_view text, std::size_t at, std::size_t end) {
    at = skip_directive_spaces(text, at, end);
    const std::size_t digits = at;
    bool nonzero = false;
    for (; at < end && is_digit(text[at]); ++at) {
        nonzero = nonzero || text[at] != '0';
    }
    if (at == digits || skip_directive_spaces(text, at, end) != end) {
        return Condition::unknown;
    }
    return nonzero ? Condition::nonzero : Condition::zero;
}

void open_group(Scanner& s, Condition condition) {
    if (s.skipping) {
        ++s.skipped_groups;
        return;
    }
    s.groups.push_back(condition == Condition::zero      ? Group::seeking
                       : condition == Condition::nonzero ? Group::taken
                                                         : Group::unknown);
    s.skipping = condition == Condition::zero;
}

// #elif, or #else as a branch whose condition holds.
void next_branch(Scanner& s, Condition condition) {
    if (s.skipped_groups > 0 || s.groups.empty()) {
        return;
    }
    Group& group = s.groups.back();
    if (group == Group::taken || condition == Condition::zero) {
        s.skipping = true;
        return;
    }
    s.skipping = false;
    if (condition == Condition::nonzero) {
        group = Group::taken;
    } else {
        group = Group::unknown;
    }
}

void close_group(Scanner& s) {
    if (s.skipped_groups > 0) {
        --s.skipped_groups;
        return;
    }
    if (!s.groups.empty()) {
        s.groups.pop_back();
    }
    s.skipping = false;
}

// The directive at '#': only the conditional ones change what is read.
void directive(Scanner& s) {
    const std::size_t end = directive_end(s.text, s.at);
    std::size_t at = skip_directive_spaces(s.text, s.at + 1, end);
    const std::size_t name_at = at;
    while (at < end && is_word_char(s.text[at])) {
        ++at;
    }
    const std::string_view name = s.text.substr(name_at, at - name_at);
    if (name == "if") {
        open_group(s, condition_of(s.text, at, end));
    } else if (name == "ifdef" || name == "ifndef") {
        open_group(s, Condition::unknown);
    } else if (name == "elif") {
        next_branch(s, condition_of(s.text, at, end));
    } else if (name == "elifdef" || name == "elifndef") {
        next_branch(s, Condition::unknown);
    } else if (name == "else") {
        next_branch(s, Condition::nonzero);
    } else if (name == "endif") {
        close_group(s);
    }
    s.at = end;
}

// Just past the token that starts at `at`, and its kind.
Kind lex(std::string_view text, std::size_t& at) {
    const char c = text[at];
    const bool number = is_digit(c) || (c == '.' && at + 1 < text.size() && is_digit(text[at + 1]));
    if (number || is_word_char(c)) {
        // A number runs on as C's do, over letters, dots and an exponent's sign.
        for (++at; at < text.size() && !is_no_break_space(text, at); ++at) {
            const char next = text[at];
            const char before = text[at - 1];
            const bool sign = number && (next == '+' || next == '-') &&
                              (before == 'e' || before == 'E' || before == 'p' || before == 'P');
            if (!is_word_char(next) && !(number && next == '.') && !sign) {
                break;
            }
        }
        return number ? Kind::number : Kind::word;
    }
    if (c == '"' || c == '\'') {
        at = quoted_end(text, at);
        return Kind::string;
    }
    ++at;
    return Kind::punctuator;
}

// Moves to the next token that is compiled.
void next(Scanner& s) {
    for (;;) {
        skip_blank(s);
        if (s.at >= s.text.size()) {
            s.token = {Kind::end, s.text.size(), s.text.size()};
            return;
        }
        if (s.line_start && s.text[s.at] == '#') {
            directive(s);
            continue;
        }
        s.line_start = false;
        const std::size_t begin = s.at;
        const Kind kind = lex(s.text, s.at);
        if (!s.skipping) {
            s.token = {kind, begin, s.at};
            return;
        }
    }
}

std::string_view token_text(const Scanner& s) {
    return s.text.substr(s.token.begin, s.token.end - s.token.begin);
}

bool is_punctuator(const Scanner& s, char c) {
    return s.token.kind == Kind::punctuator && s.text[s.token.begin] == c;
}

// Steps over a parenthesised group from its "(", as of an attribute; false
// when a ";", brace or the end comes first.
bool skip_group(Scanner& s) {
    std::size_t depth = 0;
    for (;;) {
        if (s.token.kind == Kind::end || is_punctuator(s, ';') || is_punctuator(s, '{') ||
            is_punctuator(s, '}')) {
            return false;
        }
        if (is_punctuator(s, '(')) {
            ++depth;
        } else if (is_punctuator(s, ')') && --depth == 0) {
            next(s);
            return true;
        }
        next(s);
    }
}

// ---- Element types ------------------------------------------------------

// The type words of a declaration so far, each counted up to a few.
struct TypeWords {
    int unsigned_words = 0;
    int signed_words = 0;
    int char_words = 0;
    int short_words = 0;
    int int_words = 0;
    int long_words = 0;
    int fixed_words = 0;
    std::size_t fixed = 0; // the WIDTH_FORMATS entry of the last fixed-width type
};

struct TypeWord {
    const char* word;
    int TypeWords::*count;
};

constexpr TypeWord TYPE_WORDS[] = {
    {"unsigned", &TypeWords::unsigned_words}, {"signed", &TypeWords::signed_words},
    {"char", &TypeWords::char_words},         {"short", &TypeWords::short_words},
    {"int", &TypeWords::int_words},           {"long", &TypeWords::long_words},
};

void count_word(int& count) {
    count = std::min(count + 1, 3);
}

// Counts a type word; any other word (const, static, PROGMEM, a macro) is
// an attribute that leaves the type as it is.
void note_word(TypeWords& words, std::string_view word) {
    for (const TypeWord& type_word : TYPE_WORDS) {
        if (word == type_word.word) {
            count_word(words.*type_word.count);
            return;
        }
    }
    for (std::size_t i = 0; i < std::size(WIDTH_FORMATS); ++i) {
        if (word == WIDTH_FORMATS[i].fixed_type) {
            count_word(words.fixed_words);
            words.fixed = i;
            return;
        }
    }
}

// The WIDTH_FORMATS entry the words name, or why they name none.
DeclarationsOutcome format_of(const TypeWords& words, std::size_t& format) {
    const int named = words.unsigned_words + words.signed_words + words.char_words +
                      words.short_words + words.int_words + words.long_words;
    if (words.fixed_words == 1 && named == 0) {
        format = words.fixed;
        return DeclarationsOutcome::ok;
    }
    if (words.fixed_words > 0) {
        return DeclarationsOutcome::bad_type;
    }
    const int sized = words.char_words + words.short_words + words.long_words;
    if (sized == 0 && words.int_words <= 1 && words.unsigned_words + words.signed_words <= 1 &&
        named > 0) {
        return DeclarationsOutcome::type_width_varies; // int, unsigned, signed int, ...
    }
    if (words.unsigned_words != 1 || words.signed_words != 0 || sized != 1 ||
        words.int_words > (words.char_words == 1 ? 0 : 1)) {
        return DeclarationsOutcome::bad_type;
    }
    const char* size_word = words.char_words == 1    ? "char"
                            : words.short_words == 1 ? "short"
                                                     : "long";
    const std::string type = std::string("unsigned ") + size_word;
    for (std::size_t i = 0; i < std::size(WIDTH_FORMATS); ++i) {
        if (type == WIDTH_FORMATS[i].type) {
            format = i;
            return DeclarationsOutcome::ok;
        }
    }
    return DeclarationsOutcome::bad_type;
}

// The value of an integer constant as C writes one: 0x or 0X and hex digits
// in either case, 0b and binary digits, 0 and octal ones, or decimal; then
// u or U, l, L, ll or LL, in either order. False for anything else. A value
// past 32 bits is kept just past them.
bool integer_value(std::string_view number, std::uint64_t& value) {
    constexpr std::uint64_t PAST_32_BITS = std::uint64_t{1} << 32;
    unsigned base = 10;
    std::size_t at = 0;
    if (number.size() >= 2 && number[0] == '0' && (number[1] == 'x' || number[1] == 'X')) {
        base = 16;
        at = 2;
    } else if (number.size() >= 2 && number[0] == '0' && (number[1] == 'b' || number[1] == 'B')) {
        base = 2;
        at = 2;
    } else if (number[0] == '0') {
        base = 8;
    }
    const std::size_t digits = at;
    value = 0;
    for (; at < number.size() && digit_value(number[at]) < base; ++at) {
        value = std::min(value * base + digit_value(number[at]), PAST_32_BITS);
    }
    if (at == digits) {
        return false;
    }
    const auto unsigned_at = [&number](std::size_t i) {
        return i < number.size() && (number[i] == 'u' || number[i] == 'U');
    };
    bool is_unsigned = unsigned_at(at);
    at += is_unsigned ? 1U : 0U;
    if (at < number.size() && (number[at] == 'l' || number[at] == 'L')) {
        at += at + 1 < number.size() && number[at + 1] == number[at] ? 2U : 1U;
        if (!is_unsigned && unsigned_at(at)) {
            ++at;
        }
    }
    return at == number.size();
}

// ---- Definitions --------------------------------------------------------

// One definition of an array of either prefix, as a pass notes it: 16
// bytes, where the shortest definition, "SD[]={", takes 6 of the text.
struct Definition {
    Offset name_at = 0;  // where its prefix starts
    Offset fault_at = 0; // where `outcome` was found, when it is a fault
    // The stem's bytes, up to one past the longest taken: a longer stem is
    // refused whatever it pairs with.
    std::uint16_t stem_bytes = 0;
    DeclarationsOutcome outcome = DeclarationsOutcome::ok;
    std::uint8_t format = 0; // its WIDTH_FORMATS entry
    std::uint8_t rows = 0;
    bool d_plane = true;
};
static_assert(MAX_STEM_BYTES < UINT16_MAX, "a stem's length fits its note");

// What a pass over the text is for: counting the definitions, so that their
// notes take no more room than they need; noting them; or reading the
// elements of the pairs that are read into the rows each is given.
enum class Pass { counting, noting, filling };

struct Reading {
    Pass pass = Pass::counting;
    std::vector<Definition> definitions;
    std::size_t count = 0; // definitions met so far
    // For each definition, the rows its elements go into, or null.
    std::vector<PlaneRow*> rows;
};

void fault(Definition& definition, DeclarationsOutcome outcome, std::size_t at) {
    if (definition.outcome == DeclarationsOutcome::ok) {
        definition.outcome = outcome;
        definition.fault_at = static_cast<Offset>(at);
    }
}

bool is_array_name(std::string_view word) {
    const std::string_view prefix = word.substr(0, PREFIX_BYTES);
    return prefix == D_ARRAY_PREFIX || prefix == L_ARRAY_PREFIX;
}

// From the name to the "{" of "NAME[N] ATTRIBUTES = {": true there, with the
// size's token in `size` when it is one number; false when something else
// follows the name (a use, an extern declaration), where the scanner stops.
bool read_opening(Scanner& s, Token& size) {
    next(s);
    if (!is_punctuator(s, '[')) {
        return false;
    }
    next(s);
    size = s.token.kind == Kind::number ? s.token : Token{};
    while (!is_punctuator(s, ']')) {
        // An array's name here is read as the start of its own definition.
        if (s.token.kind == Kind::end || is_punctuator(s, ';') || is_punctuator(s, '{') ||
            is_punctuator(s, '}') || (s.token.kind == Kind::word && is_array_name(token_text(s)))) {
            return false;
        }
        if (s.token.begin != size.begin) {
            size = Token{}; // an expression, which the compiler checks
        }
        next(s);
    }
    next(s);
    while (s.token.kind == Kind::word) {
        next(s);
        if (is_punctuator(s, '(') && !skip_group(s)) {
            return false;
        }
    }
    if (!is_punctuator(s, '=')) {
        return false;
    }
    next(s);
    return is_punctuator(s, '{');
}

// The element at the current token, into `mask` of the next row when
// `rows` is given; false, with its fault noted, when it is none the
// definition takes.
bool read_element(const Scanner& s, Definition& definition, std::uint32_t PlaneRow::*mask,
                  PlaneRow* rows) {
    // A definition whose type is refused is still read, to step over it.
    const std::uint64_t widest =
        definition.outcome == DeclarationsOutcome::ok
            ? (std::uint64_t{1} << WIDTH_FORMATS[definition.format].width) - 1
            : UINT32_MAX;
    std::uint64_t value = 0;
    if (s.token.kind != Kind::number || !integer_value(token_text(s), value)) {
        fault(definition, DeclarationsOutcome::bad_element, s.token.begin);
        return false;
    }
    if (value > widest) {
        fault(definition, DeclarationsOutcome::element_too_wide, s.token.begin);
        return false;
    }
    if (definition.rows == MAX_ROWS) {
        fault(definition, DeclarationsOutcome::too_many_rows, s.token.begin);
        return false;
    }
    if (rows != nullptr) {
        rows[definition.rows].*mask = static_cast<std::uint32_t>(value);
    }
    ++definition.rows;
    return true;
}

// How a definition ends: its declaration goes on after a ",", or ends at
// ";", or the reading stopped at a fault.
enum class Ending { continued, ended, stopped };

// After the "}" that ends the elements. What is missing is missed where
// the token before it ends.
Ending read_ending(Scanner& s, Definition& definition) {
    const std::size_t close_end = s.token.end;
    next(s);
    if (is_punctuator(s, ',') || is_punctuator(s, ';')) {
        const bool continued = is_punctuator(s, ',');
        next(s);
        return continued ? Ending::continued : Ending::ended;
    }
    fault(definition, DeclarationsOutcome::expected_semicolon, close_end);
    return Ending::stopped;
}

// The elements from just after "{", through the end of the definition.
Ending read_elements(Scanner& s, Definition& definition, PlaneRow* rows) {
    const auto mask = definition.d_plane ? &PlaneRow::d_mask : &PlaneRow::l_mask;
    next(s);
    while (!is_punctuator(s, '}')) {
        if (!read_element(s, definition, mask, rows)) {
            return Ending::stopped;
        }
        const std::size_t element_end = s.token.end;
        next(s);
        if (is_punctuator(s, ',')) {
            next(s);
        } else if (!is_punctuator(s, '}')) {
            fault(definition, DeclarationsOutcome::expected_comma, element_end);
            return Ending::stopped;
        }
    }
    return read_ending(s, definition);
}

// Reads the definition named by the current token, if it is one, and notes
// it; false when it is not, with the scanner where it stopped. `continued`
// tells whether the declaration goes on after a ",".
bool read_definition(Scanner& s, const TypeWords& words, Reading& reading, bool& continued) {
    const Token name = s.token;
    Token size;
    if (!read_opening(s, size)) {
        return false;
    }
    Definition definition;
    definition.name_at = static_cast<Offset>(name.begin);
    const std::size_t stem_bytes = name.end - name.begin - PREFIX_BYTES;
    definition.stem_bytes = static_cast<std::uint16_t>(std::min(stem_bytes, MAX_STEM_BYTES + 1));
    definition.d_plane = s.text.substr(name.begin, PREFIX_BYTES) == D_ARRAY_PREFIX;
    if (stem_bytes > MAX_STEM_BYTES) {
        fault(definition, DeclarationsOutcome::name_too_long, name.begin);
    }
    std::size_t format = 0;
    const DeclarationsOutcome type = format_of(words, format);
    fault(definition, type, name.begin);
    definition.format = static_cast<std::uint8_t>(format);

    const std::size_t index = reading.count++;
    PlaneRow* rows = reading.pass == Pass::filling ? reading.rows[index] : nullptr;
    continued = read_elements(s, definition, rows) == Ending::continued;
    std::uint64_t stated = 0;
    if (size.kind == Kind::number &&
        (!integer_value(s.text.substr(size.begin, size.end - size.begin), stated) ||
         stated != definition.rows)) {
        fault(definition, DeclarationsOutcome::size_differs, size.begin);
    }
    if (reading.pass == Pass::noting) {
        reading.definitions.push_back(definition);
    }
    return true;
}

// One pass over the text, from after a byte-order mark.
void scan(std::string_view text, Reading& reading) {
    Scanner s;
    s.text = text;
    s.at = text.substr(0, BYTE_ORDER_MARK.size()) == BYTE_ORDER_MARK ? BYTE_ORDER_MARK.size() : 0;
    reading.count = 0;
    next(s);
    TypeWords words;
    while (s.token.kind != Kind::end) {
        if (s.token.kind != Kind::word) {
            // Any other token ends what could be a declaration's type.
            words = TypeWords{};
            next(s);
            continue;
        }
        const std::string_view word = token_text(s);
        bool continued = false;
        if (is_array_name(word) && read_definition(s, words, reading, continued)) {
            if (!continued) {
                words = TypeWords{};
            }
            continue;
        }
        if (is_array_name(word)) {
            continue; // the scanner stands after the name
        }
        note_word(words, word);
        next(s);
        if (is_punctuator(s, '(')) {
            skip_group(s);
        }
    }
}

// ---- The pair -----------------------------------------------------------

struct Fault {
    DeclarationsOutcome outcome = DeclarationsOutcome::ok;
    std::size_t at = 0;
};

std::string_view stem_of(std::string_view text, const Definition& definition) {
    return text.substr(definition.name_at + PREFIX_BYTES, definition.stem_bytes);
}

// For each definition, its partner: the first definition of the other plane
// with its name, or `none`; and for one whose name is defined twice in its
// plane, where the second stands, or 0.
struct Pairs {
    std::vector<Offset> partner;
    std::vector<Offset> again;
};

// Sorted by plane and name, the D plane's first, the definitions of a name
// stand together: each group meets the L group of its name on one walk.
Pairs pairs_of(std::string_view text, const std::vector<Definition>& definitions, Offset none) {
    std::vector<Offset> order(definitions.size());
    std::iota(order.begin(), order.end(), Offset{0});
    const auto key = [&](Offset i) {
        return std::make_pair(!definitions[i].d_plane, stem_of(text, definitions[i]));
    };
    std::sort(order.begin(), order.end(),
              [&](Offset a, Offset b) { return key(a) < key(b) || (key(a) == key(b) && a < b); });
    Pairs pairs{std::vector<Offset>(definitions.size(), none),
                std::vector<Offset>(definitions.size(), 0)};
    std::size_t l_group = 0; // the first group that may be the L group of the D group at hand
    for (std::size_t start = 0; start < order.size();) {
        std::size_t end = start + 1;
        while (end < order.size() && key(order[end]) == key(order[start])) {
            ++end;
        }
        const Definition& first = definitions[order[start]];
        const auto l_key = std::make_pair(true, stem_of(text, first));
        l_group = std::max(l_group, end);
        while (first.d_plane && l_group < order.size() && key(order[l_group]) < l_key) {
            ++l_group;
        }
        const bool paired = first.d_plane && l_group < order.size() && key(order[l_group]) == l_key;
        for (std::size_t i = start; i < end; ++i) {
            pairs.again[order[i]] = end - start > 1 ? definitions[order[start + 1]].name_at : 0;
            pairs.partner[order[i]] = paired ? order[l_group] : none;
        }
        start = end;
    }
    return pairs;
}

// What is wrong with the SD definition `d` and its SL `l`, if anything.
Fault pair_fault(const Definition& d, const Definition& l, Offset d_again, Offset l_again) {
    if (d_again != 0) {
        return {DeclarationsOutcome::defined_twice, d_again};
    }
    if (l_again != 0) {
        return {DeclarationsOutcome::defined_twice, l_again};
    }
    if (d.outcome != DeclarationsOutcome::ok) {
        return {d.outcome, d.fault_at};
    }
    if (l.outcome != DeclarationsOutcome::ok) {
        return {l.outcome, l.fault_at};
    }
    if (d.format != l.format) {
        return {DeclarationsOutcome::types_differ, l.name_at};
    }
    if (d.rows != l.rows) {
        return {DeclarationsOutcome::rows_differ, l.name_at};
    }
    return {};
}

// Why no pair was found: no definition, or one plane's alone.
Fault unpaired(const std::vector<Definition>& definitions) {
    if (definitions.empty()) {
        return {DeclarationsOutcome::no_arrays, 0};
    }
    const auto d_plane = std::find_if(definitions.begin(), definitions.end(),
                                      [](const Definition& d) { return d.d_plane; });
    if (d_plane == definitions.end()) {
        return {DeclarationsOutcome::no_d_array, definitions.front().name_at};
    }
    return {DeclarationsOutcome::no_l_array, d_plane->name_at};
}

// The definitions of the text, noted, and each one's partner.
struct Noted {
    Reading reading;
    Pairs pairs;
    Offset none = 0;
};

void note(std::string_view text, Noted& noted) {
    Reading& reading = noted.reading;
    scan(text, reading);
    reading.definitions.reserve(reading.count);
    reading.pass = Pass::noting;
    scan(text, reading);
    noted.none = static_cast<Offset>(reading.definitions.size());
    noted.pairs = pairs_of(text, reading.definitions, noted.none);
}

// The fault of the pair whose SD definition is `d`, when it has an SL.
std::optional<Fault> pair_at(const Noted& noted, std::size_t d) {
    const Offset l = noted.pairs.partner[d];
    if (l == noted.none) {
        return std::nullopt;
    }
    const std::vector<Definition>& definitions = noted.reading.definitions;
    return pair_fault(definitions[d], definitions[l], noted.pairs.again[d], noted.pairs.again[l]);
}

// The last pass: the elements of each definition given rows go into them.
void fill(std::string_view text, Noted& noted) {
    noted.reading.pass = Pass::filling;
    scan(text, noted.reading);
}

// The first SD definition with an SL of its name that reads whole is the
// sprite; when none does, the first such pair's fault is the answer.
Fault read_c(std::string_view text, std::string& stem, ImageSize& size, PlaneTable& table) {
    Noted noted;
    note(text, noted);
    const std::vector<Definition>& definitions = noted.reading.definitions;
    std::optional<Fault> first;
    for (std::size_t i = 0; i < definitions.size(); ++i) {
        const std::optional<Fault> found = pair_at(noted, i);
        if (!found.has_value() || found->outcome != DeclarationsOutcome::ok) {
            if (!first.has_value() && found.has_value()) {
                first = found;
            }
            continue;
        }
        table = PlaneTable{};
        noted.reading.rows.assign(definitions.size(), nullptr);
        noted.reading.rows[i] = table.rows;
        noted.reading.rows[noted.pairs.partner[i]] = table.rows;
        fill(text, noted);
        stem = std::string(stem_of(text, definitions[i]));
        size = ImageSize{WIDTH_FORMATS[definitions[i].format].width, definitions[i].rows};
        return *found;
    }
    return first.has_value() ? *first : unpaired(definitions);
}

// Every pair, in the order of the SD definitions, or the first fault among
// them; one pass reads them all.
Fault read_all_c(std::string_view text, std::vector<DeclaredSprite>& sprites) {
    Noted noted;
    note(text, noted);
    const std::vector<Definition>& definitions = noted.reading.definitions;
    std::vector<std::size_t> d_definitions;
    for (std::size_t i = 0; i < definitions.size(); ++i) {
        const std::optional<Fault> found = pair_at(noted, i);
        if (found.has_value() && found->outcome != DeclarationsOutcome::ok) {
            return *found;
        }
        if (found.has_value()) {
            d_definitions.push_back(i);
        }
    }
    if (d_definitions.empty()) {
        return unpaired(definitions);
    }
    sprites.resize(d_definitions.size());
    noted.reading.rows.assign(definitions.size(), nullptr);
    for (std::size_t k = 0; k < d_definitions.size(); ++k) {
        const Definition& d = definitions[d_definitions[k]];
        DeclaredSprite& sprite = sprites[k];
        sprite.stem = std::string(stem_of(text, d));
        sprite.size = ImageSize{WIDTH_FORMATS[d.format].width, d.rows};
        sprite.rows.resize(d.rows);
        noted.reading.rows[d_definitions[k]] = sprite.rows.data();
        noted.reading.rows[noted.pairs.partner[d_definitions[k]]] = sprite.rows.data();
    }
    fill(text, noted);
    return {};
}

// Where the answer points: no line for a success, no arrays or a text too
// large, which are of the text as a whole.
void tell_line(std::string_view text, const Fault& found, std::size_t* line) {
    if (line != nullptr) {
        const bool whole_text = found.outcome == DeclarationsOutcome::ok ||
                                found.outcome == DeclarationsOutcome::no_arrays ||
                                found.outcome == DeclarationsOutcome::text_too_large;
        *line = whole_text ? 0 : line_of(text, found.at);
    }
}

// The writer's text is one line of each plane, each name on its own.
Fault written_fault(const std::string& stem) {
    return {stem.size() > MAX_STEM_BYTES ? DeclarationsOutcome::name_too_long
                                         : DeclarationsOutcome::ok,
            0};
}

} // namespace

DeclarationsOutcome read_declarations(std::string_view text, std::string& stem, ImageSize& size,
                                      PlaneTable& table, std::size_t* line) {
    Fault found;
    if (text.size() > MAX_DECLARATIONS_BYTES) {
        found = {DeclarationsOutcome::text_too_large, 0};
    } else if (read_written(text, stem, size, table)) {
        found = written_fault(stem);
    } else {
        found = read_c(text, stem, size, table);
    }
    tell_line(text, found, line);
    return found.outcome;
}

DeclarationsOutcome read_all_declarations(std::string_view text,
                                          std::vector<DeclaredSprite>& sprites, std::size_t* line) {
    sprites.clear();
    Fault found;
    std::string stem;
    ImageSize size;
    PlaneTable table;
    if (text.size() > MAX_DECLARATIONS_BYTES) {
        found = {DeclarationsOutcome::text_too_large, 0};
    } else if (read_written(text, stem, size, table)) {
        found = written_fault(stem);
        if (found.outcome == DeclarationsOutcome::ok) {
            sprites.push_back(
                {stem, size, std::vector<PlaneRow>(table.rows, table.rows + size.height)});
        }
    } else {
        found = read_all_c(text, sprites);
    }
    if (found.outcome != DeclarationsOutcome::ok) {
        sprites.clear();
    }
    tell_line(text, found, line);
    return found.outcome;
}
