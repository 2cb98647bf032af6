// The declarations reader's bounds: on texts at the stated limit, in each
// shape that once made it slow or hungry, it answers within a bound and
// holds at most six times the text. A program of its own, as it
// counts every allocation the reader makes.
#include "declarations_reader.h"

#include "support/large_texts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <new>

namespace {

// Bytes held through operator new now, and the most since the last reset.
std::size_t held = 0;
std::size_t most_held = 0;

// Each block keeps its size just before the bytes it hands out.
constexpr std::size_t HEADER = alignof(std::max_align_t);

} // namespace

void* operator new(std::size_t bytes) {
    auto* block = static_cast<unsigned char*>(std::malloc(bytes + HEADER));
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    *reinterpret_cast<std::size_t*>(block) = bytes;
    held += bytes;
    most_held = std::max(most_held, held);
    return block + HEADER;
}

void* operator new[](std::size_t bytes) {
    return operator new(bytes);
}

void operator delete(void* pointer) noexcept {
    if (pointer != nullptr) {
        unsigned char* block = static_cast<unsigned char*>(pointer) - HEADER;
        held -= *reinterpret_cast<std::size_t*>(block);
        std::free(block);
    }
}

void operator delete[](void* pointer) noexcept {
    operator delete(pointer);
}

void operator delete(void* pointer, std::size_t /*bytes*/) noexcept {
    operator delete(pointer);
}

void operator delete[](void* pointer, std::size_t /*bytes*/) noexcept {
    operator delete(pointer);
}

namespace {

class LargeTexts : public ::testing::TestWithParam<LargeText> {};

// A quadratic path takes seconds on these, the reader milliseconds:
// BOUNDS_SECONDS, which the build sets for its kind of program, is room for
// a busy machine.
TEST_P(LargeTexts, AreReadInLinearTimeAndMemory) {
    const LargeText& shape = GetParam();
    ASSERT_LE(shape.text.size(), MAX_DECLARATIONS_BYTES);
    std::string stem;
    ImageSize size;
    PlaneTable table;
    std::size_t line = 0;
    const std::size_t before = held;
    most_held = held;
    const auto start = std::chrono::steady_clock::now();
    read_declarations(shape.text, stem, size, table, &line);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took.count(), BOUNDS_SECONDS);
    EXPECT_LE(most_held - before, 6 * shape.text.size() + 65536);
}

// Every sprite of the text, as the page reads one: the sprites it holds
// take room of their own, kept to their rows.
TEST_P(LargeTexts, AreReadWholeInLinearTimeAndMemory) {
    const LargeText& shape = GetParam();
    std::vector<DeclaredSprite> sprites;
    std::size_t line = 0;
    const std::size_t before = held;
    most_held = held;
    const auto start = std::chrono::steady_clock::now();
    read_all_declarations(shape.text, sprites, &line);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took.count(), BOUNDS_SECONDS);
    EXPECT_LE(most_held - before, 6 * shape.text.size() + 65536);
}

// Near the limit, so that the largest text the page hands over is tried.
INSTANTIATE_TEST_SUITE_P(AtTheLimit, LargeTexts,
                         ::testing::ValuesIn(large_texts(MAX_DECLARATIONS_BYTES)),
                         [](const ::testing::TestParamInfo<LargeText>& test) {
                             return std::string(test.param.name);
                         });

} // namespace
