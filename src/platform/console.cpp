// The console model: conio behaviour over an in-memory 80x25 cell array.
// Displays only ever see whole snapshots of it, so its behaviour is one piece
// of code whichever display shows it.
#include "platform/console.h"

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <type_traits>
#include <vector>

#include "platform/process_state.h"
#include "platform/runtime.h"

namespace platform {
namespace {

// The model is the process's (process_state.h).
ConsoleState& g = detail::process.console;

// A rectangle's (character, attribute) pairs are its cells' bytes as they
// lie in a row, so a row goes across in one copy: a window object is shown
// with a rectangle write at every refresh of the status panel.
static_assert(sizeof(Cell) == 2 && offsetof(Cell, ch) == 0 && offsetof(Cell, attr) == 1);
static_assert(std::is_trivially_copyable_v<Cell>);

int windowWidth() {
    return g.winRight - g.winLeft + 1;
}
int windowHeight() {
    return g.winBottom - g.winTop + 1;
}

Cell& cellAt(int col, int row) {
    return g.cells[(row - 1) * SCREEN_WIDTH + (col - 1)];
}

bool rectOnScreen(int left, int top, int right, int bottom) {
    return left >= 1 && top >= 1 && right <= SCREEN_WIDTH && bottom <= SCREEN_HEIGHT &&
           left <= right && top <= bottom;
}

// A rectangle transfer is refused unless it lies wholly on the screen and
// the buffer holds a (character, attribute) pair for each of its cells.
bool rectFits(int left, int top, int right, int bottom, size_t bufferBytes) {
    if (!rectOnScreen(left, top, right, bottom))
        return false;
    return bufferBytes >= static_cast<size_t>(right - left + 1) * (bottom - top + 1) * 2;
}

// Every public entry first gives a pending break its chance, as the DOS break
// check does at each console call.
void enter() {
    pollBreak();
}

void changed() {
    markDisplayChanged();
}

// Row by row: a window's rows are runs of the screen's cells.
void scrollWindowUp() {
    const int width = windowWidth();
    for (int row = g.winTop; row < g.winBottom; ++row) {
        const Cell* below = &cellAt(g.winLeft, row + 1);
        std::copy(below, below + width, &cellAt(g.winLeft, row));
    }
    Cell* bottom = &cellAt(g.winLeft, g.winBottom);
    std::fill(bottom, bottom + width, Cell{' ', g.attribute});
}

void drawGlyph(unsigned char c) {
    cellAt(g.winLeft + g.curX - 1, g.winTop + g.curY - 1) = {c, g.attribute};
    ++g.curX;
}

void advance() {
    if (g.curX > windowWidth()) {
        g.curX = 1;
        if (g.wrap)
            ++g.curY;
    }
    if (g.curY > windowHeight()) {
        scrollWindowUp();
        g.curY = windowHeight();
    }
}

// Draws glyphs exactly as drawGlyph and advance one at a time would, but a
// row's worth at once: a report line is some seventy glyphs, drawn for every
// message a run acts on. A cursor outside its window (which the console's
// own calls never leave it) is served one glyph at a time, as ever.
void drawGlyphs(const unsigned char* glyphs, std::size_t count) {
    while (count > 0) {
        const int width = windowWidth();
        if (g.curX < 1 || g.curX > width || g.curY < 1 || g.curY > windowHeight()) {
            drawGlyph(*glyphs++);
            advance();
            --count;
            continue;
        }
        const std::size_t take = std::min(static_cast<std::size_t>(width - g.curX + 1), count);
        Cell* at = &cellAt(g.winLeft + g.curX - 1, g.winTop + g.curY - 1);
        const uint8_t attribute = g.attribute;
        for (std::size_t i = 0; i < take; ++i)
            at[i] = Cell{glyphs[i], attribute};
        g.curX += static_cast<int>(take);
        glyphs += take;
        count -= take;
        advance();
    }
}

bool isControl(unsigned char c) {
    return c == '\a' || c == '\b' || c == '\n' || c == '\r';
}

void putOne(unsigned char c) {
    switch (c) {
        case '\a':
            if (Display* d = currentBackends().display)
                d->bell();
            break;
        case '\b':
            if (g.curX > 1)
                --g.curX;
            break;
        case '\n':
            ++g.curY;
            break;
        case '\r':
            g.curX = 1;
            break;
        default:
            drawGlyph(c);
            break;
    }
    advance();
}

// A text up to its NUL, the four control characters acted on.
void putText(const char* text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p != '\0') {
        const unsigned char* run = p;
        while (*p != '\0' && !isControl(*p))
            ++p;
        drawGlyphs(run, static_cast<std::size_t>(p - run));
        if (*p != '\0')
            putOne(*p++);
    }
}

}  // namespace

void conWindow(int left, int top, int right, int bottom) {
    enter();
    if (!rectOnScreen(left, top, right, bottom))
        return;
    g.winLeft = left;
    g.winTop = top;
    g.winRight = right;
    g.winBottom = bottom;
    g.curX = 1;
    g.curY = 1;
}

void conGotoXY(int x, int y) {
    enter();
    if (x < 1 || y < 1 || x > windowWidth() || y > windowHeight())
        return;
    g.curX = x;
    g.curY = y;
}

void conClrEol() {
    enter();
    const int row = g.winTop + g.curY - 1;
    for (int col = g.winLeft + g.curX - 1; col <= g.winRight; ++col)
        cellAt(col, row) = {' ', g.attribute};
    changed();
}

void conTextColor(int color) {
    enter();
    g.attribute = static_cast<uint8_t>((g.attribute & 0x70) | (color & 0x8F));
}

void conTextBackground(int color) {
    enter();
    g.attribute = static_cast<uint8_t>((g.attribute & 0x8F) | ((color & 0x07) << 4));
}

void conTextAttr(int attr) {
    enter();
    g.attribute = static_cast<uint8_t>(attr);
}

TextInfo conGetTextInfo() {
    enter();
    TextInfo info;
    info.winLeft = g.winLeft;
    info.winTop = g.winTop;
    info.winRight = g.winRight;
    info.winBottom = g.winBottom;
    info.attribute = g.attribute;
    info.screenWidth = SCREEN_WIDTH;
    info.screenHeight = SCREEN_HEIGHT;
    info.curX = g.curX;
    info.curY = g.curY;
    return info;
}

int conWhereX() {
    enter();
    return g.curX;
}

int conWhereY() {
    enter();
    return g.curY;
}

void conSetWrap(bool on) {
    enter();
    g.wrap = on;
}

void conPuts(const char* text) {
    enter();
    putText(text);
    changed();
}

void conPutsLiteral(const char* text) {
    enter();
    drawGlyphs(reinterpret_cast<const unsigned char*>(text), std::strlen(text));
    changed();
}

void conPrintf(const char* format, ...) {
    enter();
    va_list args;
    va_start(args, format);
    va_list probe;
    va_copy(probe, args);
    const int needed = std::vsnprintf(nullptr, 0, format, probe);
    va_end(probe);
    if (needed < 0) {
        va_end(args);
        return;
    }
    std::vector<char> text(static_cast<size_t>(needed) + 1);
    std::vsnprintf(text.data(), text.size(), format, args);
    va_end(args);
    // Embedded NULs from %c end the text, as they would on the real console.
    putText(text.data());
    changed();
}

bool conGetText(int left, int top, int right, int bottom, std::span<uint8_t> pairs) {
    enter();
    if (!rectFits(left, top, right, bottom, pairs.size()))
        return false;
    const size_t rowBytes = static_cast<size_t>(right - left + 1) * sizeof(Cell);
    for (int row = top; row <= bottom; ++row)
        std::memcpy(pairs.data() + (row - top) * rowBytes, &cellAt(left, row), rowBytes);
    return true;
}

bool conPutText(int left, int top, int right, int bottom, std::span<const uint8_t> pairs) {
    enter();
    if (!rectFits(left, top, right, bottom, pairs.size()))
        return false;
    const size_t rowBytes = static_cast<size_t>(right - left + 1) * sizeof(Cell);
    for (int row = top; row <= bottom; ++row)
        std::memcpy(&cellAt(left, row), pairs.data() + (row - top) * rowBytes, rowBytes);
    changed();
    return true;
}

void conClrScr() {
    enter();
    for (int row = g.winTop; row <= g.winBottom; ++row) {
        for (int col = g.winLeft; col <= g.winRight; ++col)
            cellAt(col, row) = {' ', g.attribute};
    }
    g.curX = 1;
    g.curY = 1;
    changed();
}

void conSetCursor(CursorShape shape) {
    enter();
    g.cursor = shape;
    changed();
}

const ConsoleState& consoleState() {
    return g;
}

void consoleReset() {
    g = ConsoleState{};
}

}  // namespace platform
