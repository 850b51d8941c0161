// Text output into a window object's picture; reaches the screen at once when
// the window is shown.
#pragma once

#include <cstdint>

#include "winkit/text_window.h"

// Declares the writers for a window's picture and the codes they accept. A column argument is
// either a plain position or one of these codes, which are recognized first, so plain positions
// 200 to 203 cannot be expressed. Rows count from 0 at the top border.
inline constexpr int16_t COL_LEFT_PAD = 200;
inline constexpr int16_t COL_LEFT = 201;
inline constexpr int16_t COL_CENTER = 202;
inline constexpr int16_t COL_RIGHT = 203;

inline constexpr int16_t CORNER_TOP_LEFT = 1;
inline constexpr int16_t CORNER_TOP_RIGHT = 2;
inline constexpr int16_t CORNER_BOTTOM_LEFT = 3;
inline constexpr int16_t CORNER_BOTTOM_RIGHT = 4;

// WindowScroll ignores other values.
inline constexpr int16_t SCROLL_UP = 1;

void WindowPutColorText(TextWindow& window, int16_t column, int16_t row, int16_t background,
                        int16_t foreground, const char* text);
// The attribute lets the compiler check the arguments: parameter 6 is the format, and its values
// start at 7. The formatted text is cut at 99 characters.
void WindowPrintColorText(TextWindow& window, int16_t column, int16_t row, int16_t background,
                          int16_t foreground, const char* format, ...)
    __attribute__((format(printf, 6, 7)));
// Color codes in the text are written out as ordinary characters.
void WindowPutPlainText(TextWindow& window, int16_t column, int16_t row, int16_t background,
                        int16_t foreground, const char* text);
void WindowPrintPlainText(TextWindow& window, int16_t column, int16_t row, int16_t background,
                          int16_t foreground, const char* format, ...)
    __attribute__((format(printf, 6, 7)));
void WindowPutShadeText(TextWindow& window, int16_t column, int16_t row, int16_t background,
                        int16_t foreground, const char* text);
void WindowClearRow(TextWindow& window, int16_t row, int16_t background);
void WindowRecolor(TextWindow& window, int16_t background, int16_t foreground);
void WindowFill(TextWindow& window, int16_t foreground, char character);
void WindowBlank(TextWindow& window);
void WindowSetCorner(TextWindow& window, int16_t corner, char character);
void WindowScroll(TextWindow& window, int16_t direction);
