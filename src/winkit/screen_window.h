// Framed, shadowed windows drawn straight onto the screen, and centred lines.
#pragma once

#include <cstdint>

inline constexpr int16_t FRAME_SINGLE = 1;
inline constexpr int16_t FRAME_DOUBLE = 2;
inline constexpr int16_t FRAME_NONE = -1;
inline constexpr int16_t NO_SHADOW = -1;

// Draws border, blank interior and optional solid shadow; leaves the inner area
// (the whole rectangle for FRAME_NONE) as the active window with the cursor at
// its top-left cell, the given colours and line wrap on. Always returns 0.
// When its image block cannot be had it throws std::bad_alloc with nothing
// drawn, the whole rectangle the active window, its colours set and the
// cursor at its top-left cell: the caller decides how the program ends.
int OpenScreenWindow(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t background,
                     int16_t foreground, int16_t frameType, int16_t shadowColor);
// One line centred in the active window on the cursor's row.
void CenterLine(const char* text);
// The same through the formatted write; a percent sign is an ordinary character.
void CenterLineFormatted(const char* text);
