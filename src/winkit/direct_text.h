// Colour-coded text written straight into screen cells at an absolute position.
#pragma once

#include <cstdint>

// Given as foreground or background, it leaves that half of each cell's attribute as it was; given
// as both, only characters change.
inline constexpr int16_t KEEP_COLOR = -1;

void PutColorText(int16_t column, int16_t row, int16_t background, int16_t foreground,
                  const char* text);
void PutPlainText(int16_t column, int16_t row, int16_t background, int16_t foreground,
                  const char* text);
// The formatted text is cut at 99 characters, colour codes counted, before drawing.
void PrintColorText(int16_t column, int16_t row, int16_t background, int16_t foreground,
                    const char* format, ...) __attribute__((format(printf, 5, 6)));
void PrintPlainText(int16_t column, int16_t row, int16_t background, int16_t foreground,
                    const char* format, ...) __attribute__((format(printf, 5, 6)));
