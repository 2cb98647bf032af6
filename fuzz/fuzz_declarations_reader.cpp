// Feeds arbitrary text to the declarations reader. Whatever it accepts must
// fit the table (an accepted width, at most MAX_ROWS rows, no mask bit at or
// above the width, a stem of at most MAX_STEM_BYTES) and come back the same
// through the writer's text; a refusal names a line of the text, or none.
// All the sprites of a text are read when each pair reads, and the first
// is the one sprite read alone.
#include "declarations_reader.h"
#include "declarations_writer.h"
#include "messages.h"
#include "require.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string stem;
    ImageSize image_size;
    PlaneTable table;
    std::size_t line = 0;
    const DeclarationsOutcome outcome = read_declarations(text, stem, image_size, table, &line);
    std::vector<DeclaredSprite> sprites;
    std::size_t all_line = 0;
    const DeclarationsOutcome all = read_all_declarations(text, sprites, &all_line);
    // A text that gives no sprite alone is refused the same way whole.
    require(outcome == DeclarationsOutcome::ok || (all == outcome && all_line == line));
    require(all == DeclarationsOutcome::ok ? !sprites.empty() : sprites.empty());
    if (all == DeclarationsOutcome::ok) {
        const DeclaredSprite& first = sprites.front();
        require(first.stem == stem && first.size.width == image_size.width &&
                first.size.height == image_size.height && first.rows.size() == image_size.height);
        for (std::size_t row = 0; row < first.rows.size(); ++row) {
            require(first.rows[row].d_mask == table.rows[row].d_mask &&
                    first.rows[row].l_mask == table.rows[row].l_mask);
        }
    }
    if (outcome != DeclarationsOutcome::ok) {
        const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n') +
                                                    std::count(text.begin(), text.end(), '\r'));
        require(line <= lines + 1 && !message_for(outcome, line).empty());
        return 0;
    }
    require(line == 0 && is_accepted_size(image_size) && stem.size() <= MAX_STEM_BYTES);
    const std::uint64_t limit = std::uint64_t{1} << image_size.width;
    for (std::uint32_t row = 0; row < image_size.height; ++row) {
        require(table.rows[row].d_mask < limit && table.rows[row].l_mask < limit);
    }

    std::string read_stem;
    ImageSize read_size;
    PlaneTable read_table;
    require(read_declarations(declarations_text(stem, image_size, table), read_stem, read_size,
                              read_table) == DeclarationsOutcome::ok);
    require(read_stem == stem && read_size.width == image_size.width &&
            read_size.height == image_size.height);
    for (std::uint32_t row = 0; row < image_size.height; ++row) {
        require(read_table.rows[row].d_mask == table.rows[row].d_mask &&
                read_table.rows[row].l_mask == table.rows[row].l_mask);
    }
    return 0;
}
