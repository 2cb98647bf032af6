// The tables users read, packaging/texts/greys.txt and widths.txt, say what
// planes.h's tables do: the build puts those texts into every README, the man
// page and the page, and nothing else ties them to the code.
#include "planes.h"
#include "support/test_files.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using Row = std::vector<std::string>;

// The cells of each row of the text's [table] section but its heading row.
std::vector<Row> table_rows(const char* name) {
    const std::string text = read_file(std::string(BMP2PLANES_TEXTS) + "/" + name);
    std::vector<Row> rows;
    bool in_table = false;
    bool heading = true;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end;
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line[0] == '[') {
            in_table = line == "[table]";
        } else if (in_table && !line.empty() && line[0] == '|') {
            Row cells;
            std::size_t cell = 1;
            for (std::size_t bar = line.find('|', cell); bar != std::string::npos;
                 bar = line.find('|', cell)) {
                const std::string content = line.substr(cell, bar - cell);
                const std::size_t first = content.find_first_not_of(' ');
                const std::size_t last = content.find_last_not_of(' ');
                cells.push_back(
                    first == std::string::npos ? "" : content.substr(first, last - first + 1));
                cell = bar + 1;
            }
            if (!heading) {
                rows.push_back(cells);
            }
            heading = false;
        }
    }
    return rows;
}

bool starts_with_digit(const std::string& cell) {
    return !cell.empty() && std::isdigit(static_cast<unsigned char>(cell[0])) != 0;
}

TEST(PlanesTexts, GreysAreTheReadersTable) {
    using Bits = std::pair<bool, bool>;
    std::map<int, Bits> listed;
    std::vector<Bits> others;
    for (const Row& row : table_rows("greys.txt")) {
        ASSERT_EQ(row.size(), 3U) << row.at(0);
        const Bits bits{row[1] == "1", row[2] == "1"};
        if (starts_with_digit(row[0])) {
            listed[std::stoi(row[0])] = bits;
        } else {
            others.push_back(bits);
        }
    }
    std::map<int, Bits> code;
    for (const GreyClass& grey : GREY_CLASSES) {
        code[grey.grey] = {grey.in_d_plane, grey.in_l_plane};
    }
    EXPECT_EQ(listed, code);
    // The row for every other grey: UNSET_GREY among them, with no bit.
    EXPECT_EQ(others, std::vector<Bits>{Bits(false, false)});
    EXPECT_EQ(code.count(UNSET_GREY), 0U);
}

TEST(PlanesTexts, WidthsAreTheWritersTable) {
    std::set<std::vector<std::string>> text;
    for (const Row& row : table_rows("widths.txt")) {
        ASSERT_EQ(row.size(), 3U) << row.at(0);
        text.insert(row);
    }
    std::set<std::vector<std::string>> code;
    for (const WidthFormat& format : WIDTH_FORMATS) {
        code.insert({std::to_string(format.width), "`" + std::string(format.type) + "`",
                     "`0x` and " + std::to_string(format.digits) + " hex digits"});
    }
    EXPECT_EQ(text, code);
}

} // namespace
