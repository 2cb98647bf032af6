// The Windows key wait: one key press read from the console, with Ctrl+C
// read as a key.
#include "platform.h"

#include <algorithm>
#include <iterator>
#include <windows.h>

namespace {

// Keys that only change what another key means: pressed alone, they end no
// wait.
constexpr WORD MODIFIER_KEYS[] = {
    VK_SHIFT,  VK_CONTROL,  VK_MENU,     VK_CAPITAL, VK_NUMLOCK, VK_SCROLL, VK_LSHIFT,
    VK_RSHIFT, VK_LCONTROL, VK_RCONTROL, VK_LMENU,   VK_RMENU,   VK_LWIN,   VK_RWIN,
};

// The first press of any other key; its release, and the release of the
// Enter that started the program, are no new key.
bool ends_wait(const INPUT_RECORD& record) {
    if (record.EventType != KEY_EVENT || record.Event.KeyEvent.bKeyDown == 0) {
        return false;
    }
    const WORD key = record.Event.KeyEvent.wVirtualKeyCode;
    return std::find(std::begin(MODIFIER_KEYS), std::end(MODIFIER_KEYS), key) ==
           std::end(MODIFIER_KEYS);
}

} // namespace

void wait_for_key() {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD saved_mode = 0;
    DWORD output_mode = 0;
    // Input from a pipe, a file or NUL has nobody to press a key: never hang
    // it, even with a console window open. Output into a file or a pipe
    // leaves the message unseen, and nobody would know to press one.
    if (GetConsoleMode(input, &saved_mode) == 0 ||
        GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &output_mode) == 0) {
        return;
    }
    // Without processed input, Ctrl+C is read as a key like any other, and
    // cannot end the program before the mode is put back.
    SetConsoleMode(input, saved_mode & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT));
    INPUT_RECORD record{};
    DWORD count = 0;
    while (ReadConsoleInputW(input, &record, 1, &count) != 0 && !ends_wait(record)) {
    }
    SetConsoleMode(input, saved_mode);
}
