/*
 * Paints a seeded starting screen through the console, copies its cells back, and works out
 * separately the attribute a write should leave.
 */
#include "screen_model.h"

#include <string_view>
#include <vector>

#include "support/console_calls.h"

namespace fuzzsupport {

void paintPatternScreen(uint8_t seed) {
    std::vector<uint8_t> pairs;
    pairs.reserve(platform::SCREEN_WIDTH * platform::SCREEN_HEIGHT * 2);
    for (int i = 0; i < platform::SCREEN_WIDTH * platform::SCREEN_HEIGHT; ++i) {
        pairs.push_back(static_cast<uint8_t>('A' + (i + seed) % 58));
        // 37 is odd, so attributes repeat only after 256 cells.
        pairs.push_back(static_cast<uint8_t>(i * 37 + seed * 11 + 5));
    }
    platform::conPutText(1, 1, platform::SCREEN_WIDTH, platform::SCREEN_HEIGHT, pairs);
    // The painting's own calls must not count towards the target's.
    testsupport::consoleCalls() = {};
}

platform::ScreenCells screenNow() {
    return platform::consoleState().cells;
}

uint8_t expectedAttr(uint8_t old, int f, int b) {
    if (f == -1 && b == -1)
        return old;
    // A given background clears the blink bit: old 0x9E with b 1 gives 0x1E.
    if (f == -1)
        return static_cast<uint8_t>((old & 0x0F) + 16 * (b & 7));
    if (b == -1)
        return static_cast<uint8_t>((old & 0xF0) + f);
    return static_cast<uint8_t>(f + 16 * (b & 7));
}

int colorLetterValue(char c) {
    // A letter's position is its colour number: k 0, W 15.
    constexpr std::string_view letters = "kbgcrmnwKBGCRMYW";
    if (c == '\0')
        return -1;
    const std::size_t at = letters.find(c);
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

}  // namespace fuzzsupport
