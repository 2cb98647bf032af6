// Where a search of PATH would find the program: Windows looks in other
// folders first, so no such search is made.
#include "platform.h"

std::string find_on_path(const std::string& /*name*/) {
    // Windows looks in other folders before PATH; the module's own file name
    // is the one answer.
    return "";
}
