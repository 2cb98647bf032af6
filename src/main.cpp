// bmp2planes: converts the one bitmap given on the command line into the C
// declarations of its two planes, written to code.c beside the program.
#include "code_file.h"
#include "image_file.h"
#include "messages.h"
#include "planes.h"
#include "platform.h"

#include <cstdio>

namespace {

// Every message is read by someone looking at a console window, which the
// key wait keeps open.
int finish(const char* message, int status) {
    // A console that cannot show the message leaves nothing else to try.
    (void)std::fputs(message, stdout);
    (void)std::fflush(stdout);
    wait_for_key();
    return status;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments = program_arguments(argc, argv);
    if (arguments.size() != 2) {
        const UsageOutcome usage =
            arguments.size() == 1 ? UsageOutcome::no_image : UsageOutcome::too_many_images;
        return finish(message_for(usage), 0);
    }
    const std::string& program_path = arguments[0];
    const std::string& image_path = arguments[1];

    ImageSize size;
    PlaneTable table;
    const ReadOutcome read = read_bitmap(image_path, size, table);
    if (read != ReadOutcome::ok) {
        return finish(message_for(read), 1);
    }

    const WriteOutcome written = write_declarations(program_path, image_path, size, table);
    if (written != WriteOutcome::ok) {
        return finish(message_for(written), 1);
    }
    return 0;
}
