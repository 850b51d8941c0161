// PutColorText, PutPlainText and PrintColorText over arbitrary text,
// positions and colours, out-of-range values included.
//
// Input: a mode byte, then column, row, background and foreground as
// little-endian 16-bit values, then the text (up to its first NUL).
//
// Each call is compared cell by cell with a separate, simpler model of the
// direct-text rules; the console's window, cursor, colour and
// wrap must not change, and one call reads and writes at most one rectangle.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_platform.h"
#include "platform/console.h"
#include "screen_model.h"
#include "support/console_calls.h"
#include "winkit/direct_text.h"

using fuzzsupport::check;

namespace {

bool takesNoCell(char c) {
    return c == '\n' || c == '\r' || c == '\a' || c == '\b';
}

// What the screen must look like after the call.
platform::ScreenCells model(platform::ScreenCells cells, int column, int row, int background,
                            int foreground, const std::string& text, bool colorCodes) {
    if (row > platform::SCREEN_HEIGHT)
        return cells;
    if (row < 1)
        row = 1;
    if (column < 1 || column > platform::SCREEN_WIDTH)
        return cells;  // the console refuses
    const long long length = static_cast<long long>(text.size());
    const long long last = std::min<long long>(column + length + 1, platform::SCREEN_WIDTH);
    int f = foreground;
    long long col = column;
    for (std::size_t i = 0; i < text.size() && col <= last;) {
        const char c = text[i];
        if (takesNoCell(c)) {
            ++i;
            continue;
        }
        if (colorCodes && c == '/' && i + 2 < text.size() && text[i + 1] == '/' &&
            fuzzsupport::colorLetterValue(text[i + 2]) >= 0) {
            f = fuzzsupport::colorLetterValue(text[i + 2]);
            i += 3;
            continue;
        }
        platform::Cell& cell = fuzzsupport::cellAt(cells, static_cast<int>(col), row);
        cell.ch = static_cast<uint8_t>(c);
        cell.attr = fuzzsupport::expectedAttr(cell.attr, f, background);
        ++col;
        ++i;
    }
    return cells;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::resetPlatform();
    fuzzsupport::ByteReader in(data, size);
    const uint8_t mode = in.u8();
    const int16_t column = in.i16();
    const int16_t row = in.i16();
    const int16_t background = in.i16();
    const int16_t foreground = in.i16();
    std::string text = in.rest();
    text.resize(std::strlen(text.c_str()));

    fuzzsupport::paintPatternScreen(mode);
    // A console window and cursor other than the defaults, which must survive.
    platform::conWindow(3, 4, 70, 20);
    platform::conGotoXY(5, 6);
    platform::conTextAttr(0x1E);
    testsupport::consoleCalls() = {};
    const platform::ConsoleState before = platform::consoleState();

    const bool colorCodes = (mode & 3) != 1;
    switch (mode & 3) {
        case 1:
            PutPlainText(column, row, background, foreground, text.c_str());
            break;
        case 2:
            PrintColorText(column, row, background, foreground, "%s", text.c_str());
            break;
        default:
            PutColorText(column, row, background, foreground, text.c_str());
            break;
    }
    // The formatted variant sees at most 99 characters of the text.
    const std::string seen = (mode & 3) == 2 ? text.substr(0, 99) : text;
    const platform::ScreenCells want =
        model(before.cells, column, row, background, foreground, seen, colorCodes);

    const platform::ConsoleState& after = platform::consoleState();
    for (int r = 1; r <= platform::SCREEN_HEIGHT; ++r) {
        for (int c = 1; c <= platform::SCREEN_WIDTH; ++c) {
            const auto i = static_cast<std::size_t>((r - 1) * platform::SCREEN_WIDTH + (c - 1));
            check(after.cells[i].ch == want[i].ch, "a cell's character differs from the model");
            check(after.cells[i].attr == want[i].attr, "a cell's attribute differs from the model");
        }
    }
    check(after.winLeft == before.winLeft && after.winTop == before.winTop &&
              after.winRight == before.winRight && after.winBottom == before.winBottom,
          "the active window changed");
    check(after.curX == before.curX && after.curY == before.curY, "the cursor moved");
    check(after.attribute == before.attribute, "the current attribute changed");
    check(after.wrap == before.wrap, "the wrap switch changed");
    check(testsupport::consoleCalls().rectReads <= 1 && testsupport::consoleCalls().rectWrites <= 1,
          "more than one rectangle read or write");
    check(testsupport::consoleCalls().stringWrites == 0, "a string write");
    return 0;
}
