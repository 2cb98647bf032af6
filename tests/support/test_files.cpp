// Test helpers for building bitmaps and handling files.
#include "test_files.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <random>

namespace {

// Writes the low byte first whatever the host's byte order, as bitmap fields require: 54 becomes
// 36 00 00 00 in hex. It overwrites in place, so `bytes` must already reach `offset` + 4.
void put_u32(std::string& bytes, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[offset + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

} // namespace

std::string bitmap_header(std::uint32_t width, std::uint32_t height) {
    std::string bytes(54, '\0');
    bytes[0] = 'B';
    bytes[1] = 'M';
    // An 8 x 1 image gives 54 + 24 = 78. The sum is unsigned 32-bit, so very large dimensions wrap
    // round.
    put_u32(bytes, 2, 54 + width * height * 3); // file size
    put_u32(bytes, 10, 54);                     // pixel data offset
    put_u32(bytes, 14, 40);                     // info header size
    put_u32(bytes, 18, width);
    put_u32(bytes, 22, height);
    bytes[26] = 1;  // planes
    bytes[28] = 24; // bits per pixel
    return bytes;
}

std::string make_bitmap(const GreyRows& rows_top_first) {
    // The first row sets the width for the whole image, so the other rows must have its length. No
    // rows at all give a header alone, 8 wide and 0 high.
    const auto width =
        static_cast<std::uint32_t>(rows_top_first.empty() ? 8 : rows_top_first[0].size());
    std::string bytes = bitmap_header(width, static_cast<std::uint32_t>(rows_top_first.size()));
    for (auto row = rows_top_first.rbegin(); row != rows_top_first.rend(); ++row) {
        for (const std::uint8_t grey : *row) {
            // Equal blue, green and red bytes make the grey.
            bytes.append(3, static_cast<char>(grey));
        }
    }
    return bytes;
}

std::string example_path(const char* name) {
    return BMP2PLANES_EXAMPLES "/" + std::string(name);
}

std::string arrow_bitmap() {
    return read_file(std::filesystem::u8path(example_path("arrow.bmp")));
}

std::string arrow_code(const std::string& stem) {
    std::string code = read_file(std::filesystem::u8path(example_path("arrow.code.c")));
    const std::string name = "arrow[]";
    // The search resumes after the inserted stem; from `at` itself, the stem "arrow" would match
    // again for ever. Leaving the last two characters of `name` keeps the brackets: "SDarrow[]"
    // becomes "SDtank[]".
    for (std::size_t at = code.find(name); at != std::string::npos;
         at = code.find(name, at + stem.size())) {
        code.replace(at, name.size() - 2, stem);
    }
    return code;
}

std::string one_row_bitmap() {
    return make_bitmap({{0, 255, 255, 255, 255, 255, 255, 255}});
}

std::string expected_code(const std::string& type, const std::string& stem, const std::string& d,
                          const std::string& l) {
    return type + " SD" + stem + "[]={" + d + "};\r\n" + type + " SL" + stem + "[]={" + l + "};";
}

std::string repeated(const std::string& element, std::size_t count) {
    std::string elements;
    for (std::size_t i = 0; i < count; ++i) {
        elements += (i == 0 ? "" : ",") + element;
    }
    return elements;
}

// Eight pixels fill one byte with the leftmost in the top bit, so a lone black pixel there is 0x80
// in both planes.
std::string one_row_code(const std::string& stem) {
    return expected_code("unsigned char", stem, "0x80", "0x80");
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
    // Binary mode keeps Windows from turning each LF into CR LF, which would corrupt bitmaps.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return "<missing>";
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::filesystem::path make_temporary_folder() {
    // Both statics last across calls: the counter sets names apart within one process, the
    // clock-seeded number between processes.
    static std::atomic<unsigned> counter{0};
    static std::mt19937_64 random(
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    for (;;) {
        const auto name =
            "bmp2planes-test-" + std::to_string(random()) + "-" + std::to_string(counter++);
        const std::filesystem::path folder = std::filesystem::temp_directory_path() / name;
        // False means that the folder already exists, so another name is tried; other errors throw
        // and so end the loop.
        if (std::filesystem::create_directory(folder)) {
            return folder;
        }
    }
}

std::vector<std::string> folder_entries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(utf8_path(entry.path().filename()));
    }
    // Directory iteration has no specified order, so sorting lets tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

std::string utf8_path(const std::filesystem::path& path) {
    // The element type is `char` in C++17 but `char8_t` in C++20; copying by iterators suits
    // either.
    const auto text = path.u8string();
    return std::string(text.begin(), text.end());
}
