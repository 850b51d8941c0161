// The conio-style colour text console: an 80x25 model of (CP437 character,
// attribute) cells with an active window, a cursor relative to it, a current
// attribute and a line-wrap switch. Everything the program draws goes through
// these calls; the installed Display shows the model (terminal, headless or
// in-memory for tests).
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace platform {

inline constexpr int SCREEN_WIDTH = 80;
inline constexpr int SCREEN_HEIGHT = 25;

struct Cell {
    uint8_t ch = ' ';
    uint8_t attr = 0x07;
    bool operator==(const Cell&) const = default;
};

using ScreenCells = std::array<Cell, SCREEN_WIDTH * SCREEN_HEIGHT>;

// What the console reports about itself. Window corners are absolute and
// inclusive; the cursor is relative to the window, (1,1) its top-left cell.
struct TextInfo {
    int winLeft = 1, winTop = 1, winRight = SCREEN_WIDTH, winBottom = SCREEN_HEIGHT;
    uint8_t attribute = 0x07;
    int screenWidth = SCREEN_WIDTH, screenHeight = SCREEN_HEIGHT;
    int curX = 1, curY = 1;
};

enum class CursorShape { Hidden, Normal };

// Accepted only when 1 <= left <= right <= width and 1 <= top <= bottom <= height;
// the cursor then goes to the window's top-left cell. Otherwise nothing changes.
void conWindow(int left, int top, int right, int bottom);
// Relative to the active window; ignored when outside it.
void conGotoXY(int x, int y);
// Blanks in the current attribute from the cursor to the window's right edge.
void conClrEol();
// Keeps bits 4-6 of the attribute, takes bits 0-3 and 7 of the value.
void conTextColor(int color);
// Keeps bits 0-3 and 7, takes the value's bits 0-2 as bits 4-6.
void conTextBackground(int color);
// The whole attribute at once.
void conTextAttr(int attr);
TextInfo conGetTextInfo();
int conWhereX();
int conWhereY();
void conSetWrap(bool on);
// String write at the cursor with BEL, BS, LF, CR handling, wrap and scroll.
void conPuts(const char* text);
// As conPuts, but every byte is drawn as its glyph: for text that comes from
// outside (message headers written by callers), whose control bytes must
// neither ring the bell nor move the cursor.
void conPutsLiteral(const char* text);
// printf-style, through conPuts; line feeds are not expanded.
void conPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Cell rectangles as (character, attribute) byte pairs, row by row. Refused
// (false, nothing read or written) unless wholly on the screen and well formed,
// or when the buffer is too small.
bool conGetText(int left, int top, int right, int bottom, std::span<uint8_t> pairs);
bool conPutText(int left, int top, int right, int bottom, std::span<const uint8_t> pairs);
// The active window blank in the current attribute (the whole screen while
// the window is the whole screen); cursor to its top-left cell.
void conClrScr();
void conSetCursor(CursorShape shape);

// ---- For displays and tests -------------------------------------------------

struct ConsoleState {
    ScreenCells cells{};
    int winLeft = 1, winTop = 1, winRight = SCREEN_WIDTH, winBottom = SCREEN_HEIGHT;
    int curX = 1, curY = 1;  // relative to the window
    uint8_t attribute = 0x07;
    bool wrap = true;
    CursorShape cursor = CursorShape::Normal;
};

const ConsoleState& consoleState();
// Back to the power-on state: blank grey-on-black screen, full window.
void consoleReset();

}  // namespace platform
