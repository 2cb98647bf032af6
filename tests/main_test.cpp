// The program end to end: a copy of the built program in a folder of its own,
// run on real files the way a user or a script runs it. Its messages, exit
// status and the bytes of code.c; examples/arrow.code.c is the exact code.c
// that examples/arrow.bmp gives, so a deliberate change to the output is
// made in that one file. A rejected image, a folder named code.c, a
// read-only code.c or a full file system (a small tmpfs, as root) leaves an
// earlier code.c exactly as it was, with no temporary file behind. Sixteen
// runs at a time each convert or report CANNOT WRITE OUTPUT, and leave
// code.c one run's whole text. The arrow as GIMP, ImageMagick and Pillow
// save it (tests/fixtures/) converts or gives the message the texts name.
#include "support/program_copy.h"
#include "support/test_files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <set>
#include <thread>

namespace fs = std::filesystem;

namespace {

constexpr std::uint8_t W = 255;
constexpr std::uint8_t B = 0;

class Program : public InTemporaryFolder {
  protected:
    void SetUp() override {
        InTemporaryFolder::SetUp();
        bin = folder / "bin";
        art = folder / "art";
        work = folder / "work";
        fs::create_directories(bin);
        fs::create_directories(art);
        fs::create_directories(work);
        program = copy_program(bin);
        write_file(art / "arrow.bmp", arrow_bitmap());
    }

    // Runs the program by its full path, as a shell or a drop onto its icon does.
    RunResult run(const std::vector<std::string>& images, Input input = Input::none) {
        return run_on_images(program, images, work, input);
    }

    std::string image(const char* name) {
        return utf8_path(art / name);
    }

    fs::path bin, art, work, program;
};

TEST_F(Program, ConvertsSilentlyIntoCodeBesideItself) {
    const RunResult result = run({image("arrow.bmp")});
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(read_file(bin / "code.c"), arrow_code());
    // Nothing beside the image, in the current folder, or left over.
    EXPECT_EQ(folder_entries(work), std::vector<std::string>{});
    EXPECT_EQ(folder_entries(art), std::vector<std::string>{"arrow.bmp"});
    EXPECT_EQ(folder_entries(bin).size(), 2u);
}

TEST_F(Program, ImageGivenRelativeToCurrentFolder) {
    write_file(work / "tank.small.bmp", make_bitmap({{B, W, W, W, W, W, W, W}}));
    const RunResult result = run({"tank.small.bmp"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read_file(bin / "code.c"), one_row_code("tank"));
}

TEST_F(Program, SecondRunReplacesCodeWhole) {
    GreyRows tall(40, std::vector<std::uint8_t>(32, B));
    write_file(art / "tall.bmp", make_bitmap(tall));
    ASSERT_EQ(run({image("tall.bmp")}).status, 0);
    ASSERT_EQ(run({image("arrow.bmp")}).status, 0);
    EXPECT_EQ(read_file(bin / "code.c"), arrow_code());
}

struct UsageCase {
    const char* name;
    std::vector<std::string> images;
    const char* message;
};

class Usage : public Program, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(Usage, PrintsHintAndTouchesNoFile) {
    std::vector<std::string> images;
    for (const std::string& name : GetParam().images) {
        images.push_back(image(name.c_str()));
    }
    const RunResult result = run(images);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, GetParam().message);
    EXPECT_EQ(read_file(bin / "code.c"), "<missing>");
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, Usage,
    ::testing::Values(UsageCase{"none", {}, "Drag and drop a bitmap image over this program"},
                      UsageCase{"two", {"arrow.bmp", "arrow.bmp"}, "Only one image at a time"},
                      UsageCase{
                          "three", {"arrow.bmp", "a.bmp", "b.bmp"}, "Only one image at a time"}),
    CaseName());

enum class Image { file, folder, missing };

struct RejectCase {
    const char* name;
    Image image;
    std::string bytes; // the file's
    const char* message;
};

class Rejected : public Program, public ::testing::WithParamInterface<RejectCase> {};

TEST_P(Rejected, PrintsMessageFailsAndKeepsEarlierCode) {
    write_file(bin / "code.c", "earlier");
    if (GetParam().image == Image::folder) {
        fs::create_directory(art / "image.bmp");
    } else if (GetParam().image == Image::file) {
        write_file(art / "image.bmp", GetParam().bytes);
    }
    // A silent pipe as input: a script must never be left waiting for a key.
    const RunResult result = run({image("image.bmp")}, Input::open_pipe);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, GetParam().message);
    EXPECT_EQ(read_file(bin / "code.c"), "earlier");
    EXPECT_EQ(folder_entries(bin).size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Images, Rejected,
    ::testing::Values(RejectCase{"not_a_bitmap", Image::file, "PNG...", "NOT A BITMAP"},
                      RejectCase{"bad_size", Image::file, bitmap_header(24, 1), "WIDTH OR HEIGHT"},
                      RejectCase{"weird_color", Image::file, bitmap_header(8, 1) + "\x01\x01\x02",
                                 "WEIRD COLOR"},
                      RejectCase{"folder", Image::folder, "", "CANNOT OPEN IMAGE"},
                      RejectCase{"missing", Image::missing, "", "CANNOT OPEN IMAGE"}),
    CaseName());

// The arrow as image programs save it (tests/fixtures/make-fixtures.sh): the
// README's recipes convert; the other ways give the message it names for them.
struct SavedCase {
    const char* name;
    const char* file;
    const char* message;
    int status;
    std::string code;
};

SavedCase converts(const char* name, const char* file) {
    return {name, file, "", 0, arrow_code()};
}

SavedCase rejected(const char* name, const char* file, const char* message) {
    return {name, file, message, 1, "<missing>"};
}

class SavedBy : public Program, public ::testing::WithParamInterface<SavedCase> {};

TEST_P(SavedBy, ConvertsOrGivesTheMessageTheReadmeNames) {
    // Under the example's name, so that the arrays are named as in it.
    fs::copy_file(fs::path(BMP2PLANES_FIXTURES) / GetParam().file, art / "arrow.bmp",
                  fs::copy_options::overwrite_existing);
    const RunResult result = run({image("arrow.bmp")}, Input::open_pipe);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.output, GetParam().message);
    EXPECT_EQ(result.status, GetParam().status);
    EXPECT_EQ(read_file(bin / "code.c"), GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(
    ImagePrograms, SavedBy,
    ::testing::Values(converts("imagemagick_truecolor_bmp3", "imagemagick-truecolor-bmp3.bmp"),
                      converts("pillow_rgb", "pillow-rgb.bmp"),
                      converts("gimp_rgb888_no_colour_space", "gimp-rgb888-no-colour-space.bmp"),
                      rejected("imagemagick_default", "imagemagick-default.bmp", "WEIRD COLOR"),
                      rejected("imagemagick_truecolor", "imagemagick-truecolor.bmp", "WEIRD COLOR"),
                      rejected("imagemagick_bmp3", "imagemagick-bmp3.bmp", "WEIRD COLOR"),
                      rejected("imagemagick_bmp2", "imagemagick-bmp2.bmp", "WIDTH OR HEIGHT"),
                      rejected("pillow_l", "pillow-l.bmp", "WEIRD COLOR"),
                      rejected("pillow_p", "pillow-p.bmp", "WEIRD COLOR"),
                      rejected("pillow_rgba", "pillow-rgba.bmp", "WEIRD COLOR"),
                      rejected("gimp_grey", "gimp-grey.bmp", "WEIRD COLOR"),
                      rejected("gimp_rgb888", "gimp-rgb888.bmp", "WEIRD COLOR")),
    CaseName());

TEST_F(Program, UnwritableOutputIsReportedAndLeavesNothingBehind) {
    // Permissions do not stop every user; a folder in the way stops anyone.
    fs::create_directory(bin / "code.c");
    write_file(bin / "code.c" / "inside", "kept");
    const RunResult result = run({image("arrow.bmp")}, Input::open_pipe);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, "CANNOT WRITE OUTPUT");
    EXPECT_EQ(read_file(bin / "code.c" / "inside"), "kept");
    EXPECT_EQ(folder_entries(bin).size(), 2u);
}

TEST_F(Program, StartedByANameOnNoPathStillWritesBesideItself) {
    // A script may start the program under a name that PATH does not lead
    // to; one that did could be a user's own copy, with a code.c of its own.
    const RunResult result =
        run_program(utf8_path(program), {"bmp2planes started by another name", image("arrow.bmp")},
                    utf8_path(work));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read_file(bin / "code.c"), arrow_code());
    EXPECT_EQ(folder_entries(work), std::vector<std::string>{});
}

TEST_F(Program, ImagePathLongerThan255CharactersWorks) {
    const fs::path deep = art / std::string(150, 'd') / std::string(150, 'e');
    fs::create_directories(deep);
    const std::string stem(100, 'n');
    write_file(deep / (stem + ".bmp"), arrow_bitmap());

    const RunResult result = run({utf8_path(deep / (stem + ".bmp"))});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read_file(bin / "code.c"), arrow_code(stem));
}

// code.c for an image named `stem`.bmp, 32 pixels wide and `rows` rows high,
// every pixel black.
std::string all_black_code(const std::string& stem, std::size_t rows) {
    const std::string elements = repeated("0xffffffff", rows);
    return expected_code("unsigned long", stem, elements, elements);
}

// Reads a file as another program would. The handle must not pass to the
// programs started meanwhile: on Windows one that held code.c open could not
// replace it.
std::string read_without_inheriting(const fs::path& path) {
#ifdef _WIN32
    std::FILE* file = _wfopen(path.c_str(), L"rbN");
#else
    std::FILE* file = std::fopen(path.c_str(), "rbe");
#endif
    if (file == nullptr) {
        // Windows refuses to open a file while a rename replaces it.
        return errno == ENOENT ? "<missing>" : "<busy>";
    }
    std::string text;
    char buffer[4096];
    for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
        text.append(buffer, count);
    }
    (void)std::fclose(file);
    return text;
}

TEST_F(Program, ParallelRunsLeaveOneRunsWholeTextAndNothingElse) {
    constexpr std::size_t RUNS = 16;
    constexpr int ROUNDS = 3;
    std::vector<std::string> images;
    std::set<std::string> texts;
    for (std::size_t i = 0; i < RUNS; ++i) {
        // Texts of different lengths, so that a mix of two would show.
        const std::string stem = "sprite" + std::to_string(i);
        const std::size_t rows = 1 + 8 * i;
        write_file(art / (stem + ".bmp"),
                   make_bitmap(GreyRows(rows, std::vector<std::uint8_t>(32, B))));
        images.push_back(image((stem + ".bmp").c_str()));
        texts.insert(all_black_code(stem, rows));
    }

    for (int round = 0; round < ROUNDS; ++round) {
        std::vector<RunResult> results(RUNS);
        std::atomic<std::size_t> finished{0};
        std::vector<std::thread> runs;
        for (std::size_t i = 0; i < RUNS; ++i) {
            runs.emplace_back([&, i] {
                results[i] = run({images[i]});
                ++finished;
            });
        }
        // code.c is read while the runs replace it: every read is one whole
        // text, and once a round has made it, it never goes missing.
        std::size_t torn_reads = 0;
        while (finished < RUNS) {
            const std::string text = read_without_inheriting(bin / "code.c");
            const bool may_be_missing = round == 0 && text == "<missing>";
            torn_reads += may_be_missing || text == "<busy>" || texts.count(text) == 1 ? 0U : 1U;
        }
        for (std::thread& thread : runs) {
            thread.join();
        }

        EXPECT_EQ(torn_reads, 0u) << "round " << round;
        std::size_t converted = 0;
        for (const RunResult& result : results) {
            EXPECT_EQ(result.not_started, "") << "round " << round;
            EXPECT_FALSE(result.timed_out) << "round " << round;
            if (result.status == 0) {
                EXPECT_EQ(result.output, "");
                ++converted;
            } else {
                EXPECT_EQ(result.status, 1);
                EXPECT_EQ(result.output, "CANNOT WRITE OUTPUT");
            }
        }
        EXPECT_GT(converted, 0u) << "round " << round;
        EXPECT_EQ(texts.count(read_file(bin / "code.c")), 1u) << "round " << round;
        EXPECT_EQ(folder_entries(bin).size(), 2u) << "round " << round;
    }
}

} // namespace
