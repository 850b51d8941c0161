// Windows drawn straight onto the screen, and lines centred in the active
// window. Nothing is kept between calls: what a window covers is lost.
#include "winkit/screen_window.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/console.h"
#include "platform/runtime.h"
#include "winkit/borders.h"
#include "winkit/shadow_offset.h"

namespace {

struct Rect {
    int left, top, right, bottom;
};

int widthOf(const Rect& r) {
    return r.right - r.left + 1;
}
int heightOf(const Rect& r) {
    return r.bottom - r.top + 1;
}

// The console's own acceptance test for a window, asked before a window is
// set, so nothing is ever drawn into whatever window happened to be active.
bool fitsScreen(const Rect& r, const platform::TextInfo& info) {
    return r.left >= 1 && r.top >= 1 && r.left <= r.right && r.top <= r.bottom &&
           r.right <= info.screenWidth && r.bottom <= info.screenHeight;
}

void setWindow(const Rect& r) {
    platform::conWindow(r.left, r.top, r.right, r.bottom);
}

// Appends to the image block, never past its end.
// The last byte is kept for the terminator.
struct ImageWriter {
    platform::HeapBlock& block;
    std::size_t used = 0;
};

void put(ImageWriter& out, uint8_t byte) {
    if (out.used + 1 < out.block.size())
        out.block.bytes[out.used++] = byte;
}

void repeat(ImageWriter& out, uint8_t byte, int count) {
    for (int i = 0; i < count; ++i)
        put(out, byte);
}

// Terminates the string built so far and starts the next one at the front.
const char* finish(ImageWriter& out) {
    out.block.bytes[out.used] = 0;
    out.used = 0;
    return reinterpret_cast<const char*>(out.block.data());
}

std::size_t frameImageBytes(int w, int h) {
    const std::size_t row = 2 + static_cast<std::size_t>(std::max(w - 2, 0));
    if (h <= 1)
        return row + 3;  // the top row keeps its line end
    return h * row + 2 * static_cast<std::size_t>(h - 1) + 1;
}

std::size_t rightStripBytes(const Rect& r) {
    return 4 * static_cast<std::size_t>(std::max(heightOf(r), 1)) + 1;
}

// One heap block serves the frame image and then each shadow strip in turn.
std::size_t imageBlockBytes(int w, int h, const Rect& right, const Rect& bottom) {
    std::size_t bytes = static_cast<std::size_t>(w + 1) * (h + 1);
    bytes = std::max(bytes, frameImageBytes(w, h));
    bytes = std::max(bytes, rightStripBytes(right));
    return std::max(bytes, static_cast<std::size_t>(std::max(widthOf(bottom), 0)) + 1);
}

// Rows end in LF CR: with line wrap off the cursor is already back in column
// 1 after a row's last cell, so each line end goes exactly one row down and
// the bottom-right cell never scrolls the window.
const char* buildFrameImage(ImageWriter& out, int w, int h, const Border& b) {
    const int inner = std::max(w - 2, 0);
    for (int row = 1; row <= h; ++row) {
        if (row == 1) {
            put(out, b.topLeft);
            repeat(out, b.horizontal, inner);
            put(out, b.topRight);
            put(out, '\n');
            put(out, '\r');
        } else if (row == h) {
            put(out, b.bottomLeft);
            repeat(out, b.horizontal, inner);
            put(out, b.bottomRight);
        } else {
            put(out, b.vertical);
            repeat(out, ' ', inner);
            put(out, b.vertical);
            put(out, '\n');
            put(out, '\r');
        }
    }
    return finish(out);
}

void drawRightStrip(ImageWriter& out, const Rect& strip) {
    for (int row = 1; row <= heightOf(strip); ++row) {
        if (row > 1) {
            put(out, '\r');
            put(out, '\n');
        }
        repeat(out, FULL_BLOCK, 2);
    }
    setWindow(strip);
    platform::conPuts(finish(out));
}

void drawBottomStrip(ImageWriter& out, const Rect& strip) {
    repeat(out, FULL_BLOCK, widthOf(strip));
    setWindow(strip);
    platform::conPuts(finish(out));
}

// Counts every character but line feed, carriage return and bell, ending the
// copy at the character that brings the count to the window's width. The
// first character is never examined, so a printable first one goes uncounted.
int countAndCut(char* copy, int width) {
    int count = 0;
    if (copy[0] == '\0')
        return 0;
    for (char* p = copy + 1; *p != '\0'; ++p) {
        if (*p == '\n' || *p == '\r' || *p == '\a')
            continue;
        if (++count == width) {
            *p = '\0';
            break;
        }
    }
    return count;
}

void centerLine(const char* text, bool formatted) {
    const platform::TextInfo info = platform::conGetTextInfo();
    const int width = info.winRight - info.winLeft + 1;
    const int row = info.curY;

    const std::size_t length = std::strlen(text);
    platform::HeapBlock block = platform::heapAlloc(length + 1);
    if (!block.ok)
        return;  // nothing written rather than half a line
    char* copy = reinterpret_cast<char*>(block.data());
    std::memcpy(copy, text, length + 1);

    const int target = copy[0] == '\n' ? row + 1 : row;
    const int count = countAndCut(copy, width);

    platform::conGotoXY(1, target);
    platform::conClrEol();
    const int column = std::max((width - 1) / 2 - count / 2 + 1, 1);
    platform::conGotoXY(column, row);
    if (formatted) {
        // The copy is an argument, never the format, so '%' is just a character.
        platform::conPrintf("%s", copy);
    } else {
        platform::conPuts(copy);
    }
}

}  // namespace

int shadowOffset(int difference, double factor, int minimum) {
    const long double product = static_cast<long double>(difference) * factor;
    const long long magnitude = std::llabs(static_cast<long long>(std::trunc(product)));
    return magnitude < minimum ? minimum : static_cast<int>(magnitude);
}

int OpenScreenWindow(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t background,
                     int16_t foreground, int16_t frameType, int16_t shadowColor) {
    const Rect whole{x1, y1, x2, y2};
    const platform::TextInfo screen = platform::conGetTextInfo();
    if (!fitsScreen(whole, screen)) {
        // The console would keep the previous window and the frame would land
        // in it; draw nothing instead.
        platform::conTextBackground(background);
        platform::conTextColor(foreground);
        platform::conSetWrap(true);
        return 0;
    }

    setWindow(whole);
    platform::conTextBackground(background);
    platform::conTextColor(foreground);
    platform::conGotoXY(1, 1);
    const platform::TextInfo info = platform::conGetTextInfo();
    const int w = info.winRight - info.winLeft + 1;
    const int h = info.winBottom - info.winTop + 1;

    const int m = shadowOffset(y2 - y1, 0.2, 1);
    const int n = shadowOffset(x2 - x1, 0.15, 2);
    const Rect rightStrip{x2 + 1, y1 + m, x2 + 2, y2 + 1};
    const Rect bottomStrip{x1 + n, y2 + 1, x2 + 2, y2 + 2};

    platform::HeapBlock block = platform::heapAlloc(imageBlockBytes(w, h, rightStrip, bottomStrip));
    if (!block.ok)
        throw std::bad_alloc();
    ImageWriter out{block};

    platform::conSetWrap(false);
    platform::conPuts(buildFrameImage(out, w, h, borderFor(frameType)));

    if (shadowColor != NO_SHADOW) {
        platform::conTextColor(shadowColor);
        if (fitsScreen(rightStrip, info))
            drawRightStrip(out, rightStrip);
        if (fitsScreen(bottomStrip, info))
            drawBottomStrip(out, bottomStrip);
    }
    platform::conSetWrap(true);

    const Rect inner{x1 + 1, y1 + 1, x2 - 1, y2 - 1};
    // A window too small to have an inside keeps the whole rectangle active.
    setWindow(frameType == FRAME_NONE || !fitsScreen(inner, info) ? whole : inner);
    platform::conTextColor(foreground);
    return 0;
}

void CenterLine(const char* text) {
    centerLine(text, false);
}

void CenterLineFormatted(const char* text) {
    centerLine(text, true);
}
