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
