// The way back, both ways round, for any sprite: its text read back gives
// the same name, size and planes; and its bitmap read as the program reads
// one gives the same size and planes. The name is any bytes but NUL, up to
// MAX_STEM_BYTES, as a file's name or the page's name box gives one. Then a
// set of sprites of C names, as the page saves one: its text read back whole
// gives the same sprites in the same order.
#include "bitmap_reader.h"
#include "bitmap_writer.h"
#include "declarations_reader.h"
#include "declarations_writer.h"
#include "require.h"
#include "sprite_input.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

// The set's sprites' texts, each as the writer gives it, one line break
// between them; each name is its place, "_" and C name bytes, so that no
// two are alike.
void check_set(FuzzInput& input) {
    constexpr char NAME_BYTES[] = "abcxyzABCXYZ0189_\xC3\xA9";
    std::vector<DeclaredSprite> set(1 + take_byte(input) % 6U);
    std::string text;
    for (std::size_t i = 0; i < set.size(); ++i) {
        PlaneTable table;
        take_sprite(input, set[i].size, table);
        set[i].rows.assign(table.rows, table.rows + set[i].size.height);
        set[i].stem = std::to_string(i) + "_";
        for (std::size_t bytes = take_byte(input) % 8U; bytes > 0; --bytes) {
            set[i].stem.push_back(NAME_BYTES[take_byte(input) % (sizeof NAME_BYTES - 1)]);
        }
        text += (i == 0 ? "" : "\r\n") + declarations_text(set[i].stem, set[i].size, table);
    }
    std::vector<DeclaredSprite> read;
    require(read_all_declarations(text, read) == DeclarationsOutcome::ok &&
            read.size() == set.size());
    for (std::size_t i = 0; i < set.size(); ++i) {
        require(read[i].stem == set[i].stem && read[i].rows.size() == read[i].size.height);
        require_same(set[i].size, set[i].rows.data(), read[i].size, read[i].rows.data());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input{data, size};
    FuzzInput set_input = input;
    check_set(set_input);

    ImageSize image_size;
    PlaneTable table;
    take_sprite(input, image_size, table);
    const std::string stem = take_name(input, MAX_STEM_BYTES);

    std::string read_stem;
    ImageSize read_size;
    PlaneTable read_table;
    require(read_declarations(declarations_text(stem, image_size, table), read_stem, read_size,
                              read_table) == DeclarationsOutcome::ok);
    require(read_stem == stem);
    require_same(image_size, table.rows, read_size, read_table.rows);

    const std::string bitmap = bitmap_bytes(read_size, read_table);
    ImageSize bitmap_size;
    PlaneTable bitmap_table;
    require(read_bitmap_bytes(reinterpret_cast<const unsigned char*>(bitmap.data()), bitmap.size(),
                              bitmap_size, bitmap_table) == ReadOutcome::ok);
    require_same(image_size, table.rows, bitmap_size, bitmap_table.rows);
    return 0;
}
