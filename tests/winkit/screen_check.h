// Whole-screen expectations: start from what the screen holds, paint what a
// call should change, and compare every cell, so stray writes are caught too.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/console.h"

namespace screencheck {

struct Expected {
    platform::ScreenCells cells;
};

inline Expected fromScreen() {
    return {platform::consoleState().cells};
}

inline void paint(Expected& e, int col, int row, uint8_t ch, uint8_t attr) {
    e.cells.at((row - 1) * platform::SCREEN_WIDTH + (col - 1)) = {ch, attr};
}

inline void paintRect(Expected& e, int left, int top, int right, int bottom, uint8_t ch,
                      uint8_t attr) {
    for (int row = top; row <= bottom; ++row) {
        for (int col = left; col <= right; ++col)
            paint(e, col, row, ch, attr);
    }
}

inline void paintText(Expected& e, int col, int row, const std::string& text, uint8_t attr) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        paint(e, col + static_cast<int>(i), row, static_cast<uint8_t>(text[i]), attr);
    }
}

// Lists the first few differing cells.
inline testing::AssertionResult matches(const Expected& e) {
    const auto& actual = platform::consoleState().cells;
    std::string report;
    int wrong = 0;
    for (int i = 0; i < platform::SCREEN_WIDTH * platform::SCREEN_HEIGHT; ++i) {
        if (actual[i] == e.cells[i])
            continue;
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
