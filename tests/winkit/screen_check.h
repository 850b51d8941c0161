// Whole-screen expectations: start from what the screen holds, paint what a
// call should change, and compare every cell, so stray writes are caught too.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/console.h"

namespace screencheck {

// Holds its own copy of the cells, so a snapshot taken before a call keeps the old screen while
// the call draws.
struct Expected {
    platform::ScreenCells cells;
};

inline Expected fromScreen() {
    return {platform::consoleState().cells};
}

// Columns and rows count from 1: on an 80-column screen (10,5) is index 4 * 80 + 9 = 329. Column
// 81 would land on the first cell of the next row, so callers must keep to the screen's width.
inline void paint(Expected& e, int col, int row, uint8_t ch, uint8_t attr) {
    e.cells.at((row - 1) * platform::SCREEN_WIDTH + (col - 1)) = {ch, attr};
}

// Both corners are included, and a right or bottom edge smaller than its opposite paints nothing.
inline void paintRect(Expected& e, int left, int top, int right, int bottom, uint8_t ch,
                      uint8_t attr) {
    for (int row = top; row <= bottom; ++row) {
        for (int col = left; col <= right; ++col)
            paint(e, col, row, ch, attr);
    }
}

// Gives each character one cell, control characters too: a tab is expected as a character, and
// nothing wraps. Callers leave out what the tested call skips.
inline void paintText(Expected& e, int col, int row, const std::string& text, uint8_t attr) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        paint(e, col + static_cast<int>(i), row, static_cast<uint8_t>(text[i]), attr);
    }
}

// Frame characters in code page 437, written out here rather than taken from
// the kit, so a wrong character in the kit shows.
struct Border {
    // The order matters to the initialisers below: top left, horizontal edge, top right, vertical
    // edge, bottom left, bottom right.
    uint8_t tl, h, tr, v, bl, br;
};
inline constexpr Border kSingle{218, 196, 191, 179, 192, 217};
inline constexpr Border kDouble{201, 205, 187, 186, 200, 188};

inline void paintFrame(Expected& e, int x1, int y1, int x2, int y2, const Border& b, uint8_t attr) {
    // Blanks the whole rectangle first, then lays the edges and last the corners over it. With two
    // columns the horizontal loop runs zero times and the corners stand side by side.
    paintRect(e, x1, y1, x2, y2, ' ', attr);
    for (int col = x1 + 1; col < x2; ++col) {
        paint(e, col, y1, b.h, attr);
        paint(e, col, y2, b.h, attr);
    }
    for (int row = y1 + 1; row < y2; ++row) {
        paint(e, x1, row, b.v, attr);
        paint(e, x2, row, b.v, attr);
    }
    paint(e, x1, y1, b.tl, attr);
    paint(e, x2, y1, b.tr, attr);
    paint(e, x1, y2, b.bl, attr);
    paint(e, x2, y2, b.br, attr);
}

// The console's active window (absolute) and cursor (relative to it).
inline testing::AssertionResult windowIs(int left, int top, int right, int bottom) {
    const platform::ConsoleState& s = platform::consoleState();
    if (s.winLeft == left && s.winTop == top && s.winRight == right && s.winBottom == bottom)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "active window (" << s.winLeft << "," << s.winTop << ")-("
                                       << s.winRight << "," << s.winBottom << "), want (" << left
                                       << "," << top << ")-(" << right << "," << bottom << ")";
}

// Returns an AssertionResult, so that EXPECT_TRUE prints the found and the wanted position when
// they differ.
inline testing::AssertionResult cursorAt(int x, int y) {
    const platform::ConsoleState& s = platform::consoleState();
    if (s.curX == x && s.curY == y)
        return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << "cursor (" << s.curX << "," << s.curY << "), want (" << x << "," << y << ")";
}

// Lists the first few differing cells.
inline testing::AssertionResult matches(const Expected& e) {
    const auto& actual = platform::consoleState().cells;
    std::string report;
    int wrong = 0;
    for (int i = 0; i < platform::SCREEN_WIDTH * platform::SCREEN_HEIGHT; ++i) {
        if (actual[i] == e.cells[i])
            continue;
        // Counts every differing cell but describes the first twelve, which keeps the message
        // readable when the whole screen is off.
        if (++wrong <= 12) {
            char line[96];
            std::snprintf(line, sizeof line, "\n  (%d,%d): got %u/0x%02X, want %u/0x%02X",
                          i % platform::SCREEN_WIDTH + 1, i / platform::SCREEN_WIDTH + 1,
                          actual[i].ch, actual[i].attr, e.cells[i].ch, e.cells[i].attr);
            report += line;
        }
    }
    if (wrong == 0)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << wrong << " cells differ:" << report;
}

}  // namespace screencheck
