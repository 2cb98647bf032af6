// Feeds arbitrary text to the declarations reader. Whatever it accepts must
// fit the table (an accepted width, at most MAX_ROWS rows, no mask bit at or
// above the width, a stem of at most MAX_STEM_BYTES) and come back the same
// through the writer's text; a refusal names a line of the text, or none.
// All the sprites of a text are read when each pair reads, each fits the
// table too, and the first is the one sprite read alone.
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
    for (const DeclaredSprite& sprite : sprites) {
        require(sprite.rows.size() == sprite.size.height && sprite.stem.size() <= MAX_STEM_BYTES);
        require_fits(sprite.size, sprite.rows.data());
    }
    if (all == DeclarationsOutcome::ok) {
        require(sprites.front().stem == stem);
        require_same(image_size, table.rows, sprites.front().size, sprites.front().rows.data());
    }
    if (outcome != DeclarationsOutcome::ok) {
        const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n') +
                                                    std::count(text.begin(), text.end(), '\r'));
        require(line <= lines + 1 && !message_for(outcome, line).empty());
        return 0;
    }
    require(line == 0 && stem.size() <= MAX_STEM_BYTES);
    require_fits(image_size, table.rows);

    std::string read_stem;
    ImageSize read_size;
    PlaneTable read_table;
    require(read_declarations(declarations_text(stem, image_size, table), read_stem, read_size,
                              read_table) == DeclarationsOutcome::ok);
    require(read_stem == stem);
    require_same(image_size, table.rows, read_size, read_table.rows);
    return 0;
}
