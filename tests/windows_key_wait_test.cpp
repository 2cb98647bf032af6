// The key wait on Windows: the first press of a key but a modifier, read from the console.
// A terminal sends nothing for a lone Shift or Ctrl and turns Ctrl+C into a
// signal before Wine sees it, so these tests put key events straight into
// the test program's console: a lone modifier, a key's release or a focus
// event must not end the wait, Ctrl+C must, and the console's mode is put back.
#include "platform.h"
#include "support/cannot_run_here.h"
#include "support/test_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>
#include <vector>
#include <windows.h>

namespace {

// The wait, reading the console that the test runs in: Wine gives the tests
// one when the suite runs on a terminal. Events are put straight into the
// console's input, so that even the keys a pseudo-terminal cannot send
// (Shift alone) are tried.
class ConsoleWait : public ::testing::Test {
  protected:
    void SetUp() override {
        console =
            CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_EXISTING, 0, nullptr);
        if (console == INVALID_HANDLE_VALUE) {
            CANNOT_RUN_HERE("a console: run the suite on a terminal");
        }
        ASSERT_TRUE(GetConsoleMode(console, &saved_mode));
        // As a console window starts: Ctrl+C ends the program.
        ASSERT_TRUE(SetConsoleMode(console, saved_mode | ENABLE_PROCESSED_INPUT));
        // What the terminal still had for the console, such as the key that
        // `script` passes on when its own input ends, arrives within moments.
        while (WaitForSingleObject(console, 200) == WAIT_OBJECT_0) {
            FlushConsoleInputBuffer(console);
        }
        saved_input = GetStdHandle(STD_INPUT_HANDLE);
        SetStdHandle(STD_INPUT_HANDLE, console);
        // The wait's message must show: its output is the console's too.
        screen =
            CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(screen, INVALID_HANDLE_VALUE);
        saved_output = GetStdHandle(STD_OUTPUT_HANDLE);
        SetStdHandle(STD_OUTPUT_HANDLE, screen);
    }

    void TearDown() override {
        if (console != INVALID_HANDLE_VALUE) {
            SetStdHandle(STD_INPUT_HANDLE, saved_input);
            SetStdHandle(STD_OUTPUT_HANDLE, saved_output);
            if (screen != INVALID_HANDLE_VALUE) {
                CloseHandle(screen);
            }
            FlushConsoleInputBuffer(console);
            SetConsoleMode(console, saved_mode);
            CloseHandle(console);
        }
    }

    void put(const std::vector<INPUT_RECORD>& events) {
        DWORD written = 0;
        ASSERT_TRUE(WriteConsoleInputW(console, events.data(), static_cast<DWORD>(events.size()),
                                       &written));
        ASSERT_EQ(written, events.size());
    }

    // The wait, failing the run rather than hanging it when no event ends it.
    static void wait_at_most_10_s() {
        std::promise<void> done;
        std::future<void> ended = done.get_future();
        std::thread waiter([&done] {
            wait_for_key();
            done.set_value();
        });
        if (ended.wait_for(std::chrono::seconds(10)) == std::future_status::timeout) {
            std::fprintf(stderr, "The wait did not end within 10 s\n");
            std::_Exit(1);
        }
        waiter.join();
    }

    DWORD events_left() {
        DWORD count = 0;
        GetNumberOfConsoleInputEvents(console, &count);
        return count;
    }

    DWORD mode() {
        DWORD current = 0;
        GetConsoleMode(console, &current);
        return current;
    }

    HANDLE console = INVALID_HANDLE_VALUE;
    HANDLE saved_input = nullptr;
    HANDLE screen = INVALID_HANDLE_VALUE;
    HANDLE saved_output = nullptr;
    DWORD saved_mode = 0;
};

INPUT_RECORD key(WORD virtual_key, bool down, wchar_t character = 0, DWORD modifiers = 0) {
    INPUT_RECORD record{};
    record.EventType = KEY_EVENT;
    record.Event.KeyEvent.bKeyDown = down ? TRUE : FALSE;
    record.Event.KeyEvent.wRepeatCount = 1;
    record.Event.KeyEvent.wVirtualKeyCode = virtual_key;
    record.Event.KeyEvent.uChar.UnicodeChar = character;
    record.Event.KeyEvent.dwControlKeyState = modifiers;
    return record;
}

INPUT_RECORD focus() {
    INPUT_RECORD record{};
    record.EventType = FOCUS_EVENT;
    record.Event.FocusEvent.bSetFocus = TRUE;
    return record;
}

// Events already in the console when the wait starts, and how many of them
// are still there when it ends.
struct KeyCase {
    const char* name;
    std::vector<INPUT_RECORD> events;
    DWORD left;
};

class KeyEndsWait : public ConsoleWait, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyEndsWait, FirstPressOfAKeyButAModifier) {
    put(GetParam().events);
    wait_at_most_10_s();
    EXPECT_EQ(events_left(), GetParam().left);
}

const INPUT_RECORD LETTER_DOWN = key('Y', true, L'y');

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyEndsWait,
    ::testing::Values(KeyCase{"letter", {key('X', true, L'x'), LETTER_DOWN}, 1},
                      KeyCase{"f5", {key(VK_F5, true), LETTER_DOWN}, 1},
                      KeyCase{"escape", {key(VK_ESCAPE, true, L'\x1b'), LETTER_DOWN}, 1},
                      KeyCase{"home", {key(VK_HOME, true), LETTER_DOWN}, 1},
                      // The release of the Enter that started the program, lone modifiers
                      // and a window's focus are no key.
                      KeyCase{"not_keys",
                              {key(VK_RETURN, false, L'\r'), key(VK_SHIFT, true),
                               key(VK_CONTROL, true), key(VK_MENU, true), key(VK_CAPITAL, true),
                               key(VK_NUMLOCK, true), key(VK_SCROLL, true), key(VK_LWIN, true),
                               focus(), key(VK_SHIFT, false), LETTER_DOWN, LETTER_DOWN},
                              1}),
    CaseName());

TEST_F(ConsoleWait, ReadsCtrlCAsAKeyAndPutsTheModeBack) {
    const DWORD before = mode();
    const DWORD reading_ctrl_c = before & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT);
    DWORD during = before;
    // The wait has begun once the mode has changed. Ctrl+C is typed only
    // when the console reads it as a key: otherwise it would end this test
    // program, which Wine reports as a success.
    std::thread typist([&] {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (mode() == before && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        during = mode();
        put({during == reading_ctrl_c ? key('C', true, L'\x03', LEFT_CTRL_PRESSED) : LETTER_DOWN});
    });
    wait_at_most_10_s();
    typist.join();
    EXPECT_EQ(during, reading_ctrl_c);
    EXPECT_EQ(events_left(), 0u);
    EXPECT_EQ(mode(), before);
}

TEST_F(ConsoleWait, InputOtherThanTheConsoleIsNotWaitedFor) {
    put({LETTER_DOWN});
    const HANDLE null_input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                          nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(null_input, INVALID_HANDLE_VALUE);
    SetStdHandle(STD_INPUT_HANDLE, null_input);
    wait_at_most_10_s();
    SetStdHandle(STD_INPUT_HANDLE, console);
    CloseHandle(null_input);
    EXPECT_EQ(events_left(), 1u);
}

} // namespace
