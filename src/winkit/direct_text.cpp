// Text written straight into screen cells: one rectangle read of the span, the
// text composed in a heap buffer, one rectangle write back. The active window,
// cursor and current colours of the console are never touched.
#include "winkit/direct_text.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <span>

#include "platform/console.h"
#include "platform/runtime.h"
#include "winkit/color_codes.h"

namespace {

// Room for 99 formatted characters and the terminator.
constexpr std::size_t kFormatBufferBytes = 100;

bool takesNoCell(char c) {
    return c == '\n' || c == '\r' || c == '\a' || c == '\b';
}

void putText(int column, int row, int background, int foreground, const char* text,
             bool colorCodes) {
    const platform::TextInfo info = platform::conGetTextInfo();
    if (row > info.screenHeight)
        return;
    if (row < 1)
        row = 1;

    // The span runs two cells past the text's length (codes and controls
    // counted), cut at the screen's last column.
    const long long length = static_cast<long long>(std::strlen(text));
    const long long last = std::min<long long>(column + length + 1, info.screenWidth);
    const long long pairs = last - column + 1;
    if (pairs <= 0)
        return;  // a column right of the screen: nothing to write
    const std::size_t bytes = static_cast<std::size_t>(pairs) * 2;
    platform::HeapBlock block = platform::heapAlloc(bytes);
    if (!block.ok || block.size() < bytes)
        return;
    const std::span<uint8_t> cells(block.data(), bytes);
    const int lastCol = static_cast<int>(last);

    // Reading first is what lets KEEP_COLOR keep each cell's own colours. A
    // span that is not on the screen is refused here and again on the write.
    platform::conGetText(column, row, lastCol, row, cells);

    int f = foreground;
    long long at = 0;
    for (const char* p = text; *p != '\0' && column + at <= last;) {
        if (takesNoCell(*p)) {
            ++p;
            continue;
        }
        if (colorCodes && isColorCode(p)) {
            f = colorCodeValue(p[2]);
            p += 3;
            continue;
        }
        cells[2 * at] = static_cast<uint8_t>(*p);
        cells[2 * at + 1] = applyColorRule(cells[2 * at + 1], f, background);
        ++at;
        ++p;
    }
    platform::conPutText(column, row, lastCol, row, cells);
}

}  // namespace

void PutColorText(int16_t column, int16_t row, int16_t background, int16_t foreground,
                  const char* text) {
    putText(column, row, background, foreground, text, true);
}

void PutPlainText(int16_t column, int16_t row, int16_t background, int16_t foreground,
                  const char* text) {
    putText(column, row, background, foreground, text, false);
}

void PrintColorText(int16_t column, int16_t row, int16_t background, int16_t foreground,
                    const char* format, ...) {
    std::array<char, kFormatBufferBytes> buffer{};
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);  // cuts at 99
    va_end(args);
    putText(column, row, background, foreground, buffer.data(), true);
}

void PrintPlainText(int16_t column, int16_t row, int16_t background, int16_t foreground,
                    const char* format, ...) {
    std::array<char, kFormatBufferBytes> buffer{};
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    va_end(args);
    putText(column, row, background, foreground, buffer.data(), false);
}
