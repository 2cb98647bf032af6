// Each outcome's message, as packaging/messages.txt explains it to users.
#include "messages.h"

#include <iterator>
#include <string>

// Each is a switch without a default: -Wswitch names an outcome left without
// a message.
const char* message_for(UsageOutcome outcome) {
    switch (outcome) {
    case UsageOutcome::no_image:
        return "Drag and drop a bitmap image over this program";
    case UsageOutcome::too_many_images:
        return "Only one image at a time";
    }
    // The enumerators all return above, so this is reached only by a value cast from outside the
    // enum. It keeps the function from running off its end, and gives callers a string they can
    // print rather than a null pointer.
    return "";
}

const char* message_for(ReadOutcome outcome) {
    switch (outcome) {
    case ReadOutcome::ok:
        return "";
    case ReadOutcome::not_a_bitmap:
        return "NOT A BITMAP";
    case ReadOutcome::bad_size:
        return "WIDTH OR HEIGHT";
    case ReadOutcome::weird_color:
        return "WEIRD COLOR";
    case ReadOutcome::cannot_open:
        // Also the answer when a file opened but reading it failed, and the one the page gives for
        // a file its browser could not read.
        return "CANNOT OPEN IMAGE";
    }
    return "";
}

const char* message_for(WriteOutcome outcome) {
    switch (outcome) {
    case WriteOutcome::ok:
        return "";
    case WriteOutcome::cannot_write:
        return "CANNOT WRITE OUTPUT";
    }
    return "";
}

namespace {

// "unsigned char or uint8_t (8 pixels wide), ..." from the widths' table,
// with `value` of each format after its types.
template <class Value> std::string each_type(const char* between, Value value) {
    // Still empty only on the first pass, so it doubles as the test for whether a separator is
    // due.
    std::string text;
    for (const WidthFormat& format : WIDTH_FORMATS) {
        if (!text.empty()) {
            // The address tells the last format from the others, so three formats join as "A, B or
            // C". The loop must bind by reference: a copy's address would never match an
            // element's.
            text += &format == std::end(WIDTH_FORMATS) - 1 ? " or " : ", ";
        }
        text += std::string(format.type) + " or " + format.fixed_type + between + value(format);
    }
    return text;
}

std::string types_by_width() {
    return each_type(" (", [](const WidthFormat& format) {
        // Only the first entry spells out the unit, giving "(8 pixels wide)", then "(16)" and
        // "(32)". The comparison works because each_type passes the array's own element on by
        // reference.
        return std::to_string(format.width) + (&format == WIDTH_FORMATS ? " pixels wide)" : ")");
    });
}

std::string widest_values() {
    return each_type(" at most ", [](const WidthFormat& format) {
        // One f for each hex digit the writer gives an element: 2 digits make 0xff, 4 make 0xffff
        // and 8 make 0xffffffff.
        return "0x" + std::string(static_cast<std::size_t>(format.digits), 'f');
    });
}

} // namespace

// Each says what was expected where reading stopped.
const char* message_for(DeclarationsOutcome outcome) {
    // These strings are static because the function returns pointers into them: c_str() of an
    // ordinary local would dangle once the function returned. The first call builds them all,
    // whatever its outcome, and later calls reuse them unchanged.
    static const std::string bad_type =
        "Expected an element type that bmp2planes writes before the name: " + types_by_width();
    static const std::string type_width_varies =
        "An element type whose width depends on the compiler, such as int or unsigned int: "
        "expected one of a fixed width, " +
        types_by_width();
    static const std::string too_wide =
        "An element too wide for its type: expected " + widest_values();
    // The numbers come from the constants, so a changed limit changes its message too; with
    // MAX_ROWS at 128 this reads "More than 128 rows: expected 128 elements at most".
    static const std::string too_many_rows = "More than " + std::to_string(MAX_ROWS) +
                                             " rows: expected " + std::to_string(MAX_ROWS) +
                                             " elements at most";
    static const std::string name_too_long = "A name longer than " +
                                             std::to_string(MAX_STEM_BYTES) +
                                             " bytes after SD or SL: expected a shorter one";
    static const std::string too_large = "More than " + std::to_string(MAX_DECLARATIONS_BYTES) +
                                         " bytes of text: expected code.c, or the part of a "
                                         "file that holds its two lines";
    switch (outcome) {
    case DeclarationsOutcome::ok:
        return "";
    case DeclarationsOutcome::no_arrays:
        // The sample is a complete pair, 8 pixels wide with two rows. Its type and prefixes are
        // typed out here, not taken from WIDTH_FORMATS or the prefix constants, so a change there
        // has to be repeated by hand.
        return "No SD or SL array: paste both lines of code.c, such as unsigned char "
               "SDarrow[]={0xc0,0x80}; and unsigned char SLarrow[]={0xc0,0x01};";
    case DeclarationsOutcome::no_d_array:
        return "No SD array of this SL array's name: expected the D plane's line too, "
               "TYPE SDname[]={...};";
    case DeclarationsOutcome::no_l_array:
        return "No SL array of this SD array's name: expected the L plane's line too, "
               "TYPE SLname[]={...};";
    case DeclarationsOutcome::bad_type:
        return bad_type.c_str();
    case DeclarationsOutcome::type_width_varies:
        return type_width_varies.c_str();
    case DeclarationsOutcome::types_differ:
        // "Here" means the line that the overload below puts in front.
        return "The SD and SL arrays have different element types: expected the SD array's "
               "type here";
    case DeclarationsOutcome::expected_comma:
        return "Expected a comma after the element, or the } that ends the elements";
    case DeclarationsOutcome::expected_semicolon:
        return "Expected ; after the } that ends the elements";
    case DeclarationsOutcome::bad_element:
        // The samples are one value, 15, in each accepted notation: hex with either case, decimal,
        // octal and binary.
        return "Expected an element, a number such as 0x0f, 0X0F, 15, 017 or 0b1111, or the } "
               "that ends the elements";
    case DeclarationsOutcome::element_too_wide:
        return too_wide.c_str();
    case DeclarationsOutcome::size_differs:
        return "The size in the brackets is not the number of elements: expected [] or their "
               "number";
    case DeclarationsOutcome::rows_differ:
        return "The SD and SL arrays have different numbers of rows: expected as many "
               "elements here as in the SD array";
    case DeclarationsOutcome::too_many_rows:
        return too_many_rows.c_str();
    case DeclarationsOutcome::defined_twice:
        return "A second array of this name: expected one SD and one SL array of each name, "
               "as a compiler does";
    case DeclarationsOutcome::name_too_long:
        return name_too_long.c_str();
    case DeclarationsOutcome::text_too_large:
        return too_large.c_str();
    }
    return "";
}

std::string message_for(DeclarationsOutcome outcome, std::size_t line) {
    // One argument picks the overload above, so this does not call itself; the copy leaves the
    // static strings untouched.
    const std::string message = message_for(outcome);
    return line == 0 ? message : "Line " + std::to_string(line) + ": " + message;
}
