// Helpers the screen targets share: a recognisable starting screen and a
// plain copy of the console's cells to compare against.
#pragma once

#include <cstdint>

#include "platform/console.h"

namespace fuzzsupport {

// Every cell a different character and attribute (blink bits included), so
// that KEEP_COLOR and misplaced writes show.
void paintPatternScreen(uint8_t seed);
platform::ScreenCells screenNow();
inline platform::Cell& cellAt(platform::ScreenCells& cells, int col, int row) {
    return cells[(row - 1) * platform::SCREEN_WIDTH + (col - 1)];
}

// The attribute a written cell gets from the kit's colour rules: f and b
// are the current foreground and the background, -1 keeping that part.
uint8_t expectedAttr(uint8_t old, int f, int b);
// The colour number of a colour-code letter, or -1.
int colorLetterValue(char c);

}  // namespace fuzzsupport
