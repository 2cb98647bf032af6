// Each outcome's message, as packaging/messages.txt explains it to users.
#include "messages.h"

// Each is a switch without a default: -Wswitch names an outcome left without
// a message.
const char* message_for(UsageOutcome outcome) {
    switch (outcome) {
    case UsageOutcome::no_image:
        return "Drag and drop a bitmap image over this program";
    case UsageOutcome::too_many_images:
        return "Only one image at a time";
    }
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

const char* message_for(DeclarationsOutcome outcome) {
    switch (outcome) {
    case DeclarationsOutcome::ok:
        return "";
    case DeclarationsOutcome::no_arrays:
        return "No SD or SL array: paste both lines of code.c, such as unsigned char "
               "SDarrow[]={0xc0,0x80}; and unsigned char SLarrow[]={0xc0,0x01};";
    case DeclarationsOutcome::no_d_array:
        return "No SD array: the D plane's line, TYPE SDname[]={...};, is missing";
    case DeclarationsOutcome::no_l_array:
        return "No SL array of the same name as the SD array: the L plane's line is missing";
    case DeclarationsOutcome::bad_type:
        return "An element type that bmp2planes does not write: unsigned char (8 pixels "
               "wide), unsigned short (16) or unsigned long (32)";
    case DeclarationsOutcome::types_differ:
        return "The SD and SL arrays have different element types";
    case DeclarationsOutcome::bad_syntax:
        return "An array is not written as TYPE NAME[]={0x..,0x..};";
    case DeclarationsOutcome::bad_element:
        return "An element is not 0x and lower-case hex digits, such as 0x0f";
    case DeclarationsOutcome::element_too_wide:
        return "An element is too wide for its type: unsigned char takes 2 hex digits, "
               "unsigned short 4, unsigned long 8";
    case DeclarationsOutcome::element_too_short:
        return "An element has fewer hex digits than its type: bmp2planes writes leading "
               "zeros, 0x0f, not 0xf";
    case DeclarationsOutcome::rows_differ:
        return "The SD and SL arrays have different numbers of rows";
    case DeclarationsOutcome::too_many_rows:
        return "More than 128 rows";
    }
    return "";
}
