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

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Input {
    const std::uint8_t* data;
    std::size_t size;
};

std::uint8_t take_byte(Input& input) {
    if (input.size == 0) {
        return 0;
    }
    --input.size;
    return *input.data++;
}

std::uint32_t take_u32(Input& input) {
    std::uint32_t value = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        value |= static_cast<std::uint32_t>(take_byte(input)) << shift;
    }
    return value;
}

bool same_planes(const ImageSize& size, const PlaneTable& a, const PlaneTable& b) {
    for (std::uint32_t row = 0; row < size.height; ++row) {
        if (a.rows[row].d_mask != b.rows[row].d_mask || a.rows[row].l_mask != b.rows[row].l_mask) {
            return false;
        }
    }
    return true;
}

// A sprite's size and planes from the input.
void take_sprite(Input& input, ImageSize& image_size, PlaneTable& table) {
    const WidthFormat& format = WIDTH_FORMATS[take_byte(input) % std::size(WIDTH_FORMATS)];
    image_size = ImageSize{format.width, take_byte(input) % (MAX_ROWS + 1U)};
    const auto mask = static_cast<std::uint32_t>((std::uint64_t{1} << image_size.width) - 1);
    table = PlaneTable{};
    for (std::uint32_t row = 0; row < image_size.height; ++row) {
        table.rows[row].d_mask = take_u32(input) & mask;
        table.rows[row].l_mask = take_u32(input) & mask;
    }
}

// The set's sprites' texts, each as the writer gives it, one line break
// between them; each name is its place, "_" and C name bytes, so that no
// two are alike.
void check_set(Input& input) {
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
        require(read[i].stem == set[i].stem && read[i].size.width == set[i].size.width &&
                read[i].size.height == set[i].size.height &&
                read[i].rows.size() == set[i].rows.size());
        for (std::size_t row = 0; row < set[i].rows.size(); ++row) {
            require(read[i].rows[row].d_mask == set[i].rows[row].d_mask &&
                    read[i].rows[row].l_mask == set[i].rows[row].l_mask);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input input{data, size};
    Input set_input = input;
    check_set(set_input);

    ImageSize image_size;
    PlaneTable table;
    take_sprite(input, image_size, table);
    std::string stem;
    while (input.size > 0 && stem.size() < MAX_STEM_BYTES) {
        const char c = static_cast<char>(take_byte(input));
        if (c != '\0') {
            stem.push_back(c);
        }
    }

    std::string read_stem;
    ImageSize read_size;
    PlaneTable read_table;
    require(read_declarations(declarations_text(stem, image_size, table), read_stem, read_size,
                              read_table) == DeclarationsOutcome::ok);
    require(read_stem == stem && read_size.width == image_size.width &&
            read_size.height == image_size.height && same_planes(image_size, table, read_table));

    const std::string bitmap = bitmap_bytes(read_size, read_table);
    ImageSize bitmap_size;
    PlaneTable bitmap_table;
    require(read_bitmap_bytes(reinterpret_cast<const unsigned char*>(bitmap.data()), bitmap.size(),
                              bitmap_size, bitmap_table) == ReadOutcome::ok);
    require(bitmap_size.width == image_size.width && bitmap_size.height == image_size.height &&
            same_planes(image_size, table, bitmap_table));
    return 0;
}
