// Text and cell changes in a window object's picture. A shown window gets the
// change on screen at once: a row operation writes its one row, the others
// repaint the whole window.
#include "winkit/window_text.h"

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <span>

#include "platform/console.h"
#include "winkit/color_codes.h"
#include "winkit/direct_text.h"
#include "winkit/screen_window.h"

namespace {

// Changes the characters and colours in a window's image, a row-by-row array of character and
// attribute byte pairs, and brings the screen up to date when the window is shown. The public
// functions turn away a window without an image, then reach its cells through a Frame, which
// converts framed columns and rows to image offsets. Text takes one path: the Print functions
// format into a buffer and pass it to the matching Put function, which checks the row and leaves
// measuring, placing and writing to putText. The image must be changed first, since a row is sent
// to the screen from it.
constexpr uint8_t kBlank = ' ';
constexpr uint8_t kShadeMarker = 255;
constexpr uint8_t kLightShade = 176;
constexpr uint8_t kShadeAttr = 0x0E;  // yellow on black
// The size includes the terminating NUL, so a formatted text keeps at most 99 characters.
constexpr std::size_t kFormatBytes = 100;

// The framed area of a window: the rectangle asked for, without the shadow.
// Rows and columns of the framed area are counted from 0, the border ring
// being row 0, column 0, row height - 1 and column width - 1.
struct Frame {
    // A reference, so writes through ch and attr land in the window itself, and the Frame must not
    // outlive it.
    TextWindow& w;
    // The distance from one image row to the next, shadow columns included. Offsets must use this
    // and loops must use width, or a shadowed window's rows would slide sideways.
    int storedWidth;
    int width;
    int height;

    // Interior columns run from 1 to this value, without the two border cells.
    int interiorWidth() const { return width - 2; }
    uint8_t& ch(int col, int row) {
        // Two bytes a cell, character first. With a storedWidth of 12, column 3 of row 2 is cell
        // 27, so its character is byte 54 and its attribute byte 55. The range is not checked
        // here; callers bound col and row.
        return w.image[(static_cast<std::size_t>(row) * storedWidth + col) * 2];
    }
    uint8_t& attr(int col, int row) {
        return w.image[(static_cast<std::size_t>(row) * storedWidth + col) * 2 + 1];
    }
};

Frame frameOf(TextWindow& w) {
    // Both corners belong to the window: x1 = 5 and x2 = 16 give 12 stored columns, of which 10
    // are framed when there is a shadow.
    const int storedWidth = w.x2 - w.x1 + 1;
    const int storedHeight = w.y2 - w.y1 + 1;
    const bool shadowed = w.shadowKind != SHADOW_NONE;
    return {w, storedWidth, shadowed ? storedWidth - 2 : storedWidth,
            shadowed ? storedHeight - 1 : storedHeight};
}

// A window whose creation failed holds no picture; writing into it is a no-op.
bool hasPicture(const TextWindow& w) {
    return !w.image.empty();
}

// Puts framed columns fromCol..toCol of one row on screen, if the window is shown.
void showRowStretch(Frame& f, int row, int fromCol, int toCol) {
    // An empty stretch must leave here, before the byte count is computed. WindowClearRow asks for
    // columns 1 to 0 when a window has no interior.
    if (f.w.shown != 1 || fromCol > toCol)
        return;
    const std::size_t at = (static_cast<std::size_t>(row) * f.storedWidth + fromCol) * 2;
    const std::size_t bytes = static_cast<std::size_t>(toCol - fromCol + 1) * 2;
    platform::conPutText(f.w.x1 + fromCol, f.w.y1 + row, f.w.x1 + toCol, f.w.y1 + row,
                         std::span<const uint8_t>(f.w.image).subspan(at, bytes));
}

void repaintIfShown(TextWindow& w) {
    if (w.shown == 1)
        ShowTextWindow(w);
}

enum class TextKind { Color, Plain, Shade };

bool takesNoCell(char c) {
    return c == '\n' || c == '\r' || c == '\a' || c == '\b';
}

// The first character is never counted, so a plain text of n characters
// measures n - 1; the column codes place text by that measure.
int measure(const char* text, TextKind kind, int interiorWidth) {
    int length = 0;
    if (text[0] == '\0')
        return 0;
    // The cap keeps the result from passing interiorWidth, so the rest of an overlong text is not
    // read.
    for (const char* p = text + 1; *p != '\0' && length < interiorWidth;) {
        if (kind == TextKind::Color && isColorCode(p)) {
            p += 3;
            continue;
        }
        if (!takesNoCell(*p))
            ++length;
        ++p;
    }
    return length;
}

// The framed column of the first written cell, or -1 when nothing is written.
int firstColumn(int column, int length, int interiorWidth) {
    int position = 1;
    switch (column) {
        case COL_LEFT_PAD:
        case COL_LEFT:
            break;
        case COL_CENTER:
            // With 20 interior columns, "abcd" measures 3 and starts at 1 + 9 - 1 = 9, filling
            // columns 9 to 12 with 8 free cells on either side.
            position = 1 + (interiorWidth - 1) / 2 - length / 2;
            break;
        case COL_RIGHT:
            // The measure being one short makes this exact: 20 - 3 = 17, so "abcd" fills columns
            // 17 to 20.
            position = interiorWidth - length;
            break;
        default:
            if (column == 0)
                return 0;
            // A positive column n lands on framed column n + 1. With 20 interior columns, 19 gives
            // the last one, 20, and a column of 20 writes nothing.
            if (column >= interiorWidth)
                return -1;
            if (column > 0)
                position = column + 1;
            break;
    }
    // A text that measures the full width would start at 0 when right-aligned, which is the
    // border, so it is moved to column 1.
    return position < 1 ? 1 : position;
}

// Callers must have checked the image and the row already. Text that does not fit is cut at the
// last allowed column, not wrapped.
void putText(TextWindow& w, int16_t column, int row, int16_t background, int16_t foreground,
             const char* text, TextKind kind) {
    Frame f = frameOf(w);
    const int wi = f.interiorWidth();
    const int length = measure(text, kind, wi);
    const int start = firstColumn(column, length, wi);
    if (start < 0)
        return;
    // From the border cell the text still stops one cell short of the right
    // border, leaving the last interior cell alone.
    const int last = column == 0 ? wi - 1 : wi;

    int col = start;
    // A colour code replaces this for the rest of the text, and the padding blanks take the last
    // colour too.
    int fore = foreground;
    for (const char* p = text; *p != '\0' && col <= last;) {
        if (takesNoCell(*p)) {
            ++p;
            continue;
        }
        if (kind == TextKind::Color && isColorCode(p)) {
            fore = colorCodeValue(p[2]);
            p += 3;
            continue;
        }
        // The cast must come before the comparison with 255, because a plain char may be signed
        // and would then hold -1.
        const auto c = static_cast<uint8_t>(*p++);
        if (kind == TextKind::Shade && c == kShadeMarker) {
            f.ch(col, row) = kLightShade;
            f.attr(col, row) = kShadeAttr;
        } else {
            f.ch(col, row) = c;
            f.attr(col, row) = applyColorRule(f.attr(col, row), fore, background);
        }
        ++col;
    }
    if (column == COL_LEFT_PAD) {
        // The measure is one less than the text, so wi - 1 - length is the number of cells left:
        // "abcd" in 20 columns leaves 16 blanks, columns 5 to 20.
        for (int blanks = wi - 1 - length; blanks > 0 && col <= wi; --blanks, ++col) {
            f.ch(col, row) = kBlank;
            f.attr(col, row) = applyColorRule(f.attr(col, row), fore, background);
        }
    }
    // Starts at the border because column 0 writes there; the right border is left out because
    // text never reaches it.
    showRowStretch(f, row, 0, wi);
}

void putPlainKind(TextWindow& w, int16_t column, int16_t row, int16_t background,
                  int16_t foreground, const char* text, TextKind kind) {
    if (!hasPicture(w))
        return;
    // A negative row is moved to the top row here, while WindowPutColorText writes nothing for
    // one.
    const int rowUsed = row < 0 ? 0 : row;
    if (rowUsed > frameOf(w).height - 1)
        return;
    putText(w, column, rowUsed, background, foreground, text, kind);
}

// The fill cells: the whole framed area of a borderless window, else the interior.
struct Span2D {
    int left, top, right, bottom;
};

Span2D fillArea(const Frame& f) {
    if (f.w.frameType == FRAME_NONE)
        return {0, 0, f.width - 1, f.height - 1};
    // Bounds are inclusive. A frame 10 wide and 5 high gives columns 1 to 8 and rows 1 to 3; one
    // only 2 wide gives 1 to 0, so the loops do nothing.
    return {1, 1, f.width - 2, f.height - 2};
}

using PutText = void (*)(TextWindow&, int16_t, int16_t, int16_t, int16_t, const char*);

// The formatted writes: vsnprintf cuts the text to the buffer, so it is
// never overrun; a format that fails writes nothing.
__attribute__((format(printf, 7, 0))) void putFormatted(PutText put, TextWindow& window,
                                                        int16_t column, int16_t row,
                                                        int16_t background, int16_t foreground,
                                                        const char* format, va_list args) {
    char buffer[kFormatBytes];
    // The result is the length the whole text would have had, so a value above 99 only means it
    // was cut, and the cut text is still written.
    const int written = std::vsnprintf(buffer, sizeof buffer, format, args);
    if (written < 0)
        return;
    put(window, column, row, background, foreground, buffer);
}

}  // namespace

void WindowPutColorText(TextWindow& window, int16_t column, int16_t row, int16_t background,
                        int16_t foreground, const char* text) {
    if (!hasPicture(window) || row < 0 || row > frameOf(window).height - 1)
        return;
    putText(window, column, row, background, foreground, text, TextKind::Color);
}

void WindowPrintColorText(TextWindow& window, int16_t column, int16_t row, int16_t background,
                          int16_t foreground, const char* format, ...) {
    va_list args;
    va_start(args, format);
    putFormatted(WindowPutColorText, window, column, row, background, foreground, format, args);
    va_end(args);
}

void WindowPutPlainText(TextWindow& window, int16_t column, int16_t row, int16_t background,
                        int16_t foreground, const char* text) {
    putPlainKind(window, column, row, background, foreground, text, TextKind::Plain);
}

void WindowPrintPlainText(TextWindow& window, int16_t column, int16_t row, int16_t background,
                          int16_t foreground, const char* format, ...) {
    va_list args;
    va_start(args, format);
    putFormatted(WindowPutPlainText, window, column, row, background, foreground, format, args);
    va_end(args);
}

void WindowPutShadeText(TextWindow& window, int16_t column, int16_t row, int16_t background,
                        int16_t foreground, const char* text) {
    putPlainKind(window, column, row, background, foreground, text, TextKind::Shade);
}

void WindowClearRow(TextWindow& window, int16_t row, int16_t background) {
    if (!hasPicture(window))
        return;
    Frame f = frameOf(window);
    // The bottom border row is refused, but row 0 is not, so its cells between the corners can be
    // cleared.
    if (row > f.height - 2)
        return;
    const int rowUsed = row < 0 ? 0 : row;
    const int wi = f.interiorWidth();
    // Only the low three bits count, placed in the upper half of the byte: background 4 gives
    // 0x40, with foreground 0.
    const auto attr = static_cast<uint8_t>(16 * (background & 7));
    for (int col = 1; col <= wi; ++col) {
        f.ch(col, rowUsed) = kBlank;
        f.attr(col, rowUsed) = attr;
    }
    showRowStretch(f, rowUsed, 1, wi);
}

void WindowRecolor(TextWindow& window, int16_t background, int16_t foreground) {
    if (!hasPicture(window))
        return;
    Frame f = frameOf(window);
    const int back = 16 * (background & 7);
    const auto borderAttr = static_cast<uint8_t>(foreground + back);
    for (int row = 0; row < f.height; ++row) {
        for (int col = 0; col < f.width; ++col) {
            const bool onBorder = row == 0 || row == f.height - 1 || col == 0 || col == f.width - 1;
            uint8_t& a = f.attr(col, row);
            // Interior cells keep their own foreground: 0x1E with background 4 becomes 0x4E. The
            // outer ring takes both new colours, even in a borderless window.
            a = onBorder ? borderAttr : static_cast<uint8_t>((a & 0x0F) + back);
        }
    }
    repaintIfShown(window);
}

void WindowFill(TextWindow& window, int16_t foreground, char character) {
    if (!hasPicture(window))
        return;
    Frame f = frameOf(window);
    const Span2D area = fillArea(f);
    for (int row = area.top; row <= area.bottom; ++row) {
        for (int col = area.left; col <= area.right; ++col) {
            f.ch(col, row) = static_cast<uint8_t>(character);
            f.attr(col, row) = applyColorRule(f.attr(col, row), foreground, KEEP_COLOR);
        }
    }
    repaintIfShown(window);
}

// Attributes stay as they are, so coloured cells keep their background.
void WindowBlank(TextWindow& window) {
    if (!hasPicture(window))
        return;
    Frame f = frameOf(window);
    const Span2D area = fillArea(f);
    for (int row = area.top; row <= area.bottom; ++row) {
        for (int col = area.left; col <= area.right; ++col)
            f.ch(col, row) = kBlank;
    }
    repaintIfShown(window);
}

void WindowSetCorner(TextWindow& window, int16_t corner, char character) {
    if (!hasPicture(window))
        return;
    Frame f = frameOf(window);
    const int right = f.width - 1;
    const int bottom = f.height - 1;
    switch (corner) {
        case CORNER_TOP_LEFT:
            f.ch(0, 0) = static_cast<uint8_t>(character);
            break;
        case CORNER_TOP_RIGHT:
            f.ch(right, 0) = static_cast<uint8_t>(character);
            break;
        case CORNER_BOTTOM_LEFT:
            f.ch(0, bottom) = static_cast<uint8_t>(character);
            break;
        case CORNER_BOTTOM_RIGHT:
            f.ch(right, bottom) = static_cast<uint8_t>(character);
            break;
        default:
            // An unknown corner changes nothing, so the repaint is skipped.
            return;
    }
    repaintIfShown(window);
}

void WindowScroll(TextWindow& window, int16_t direction) {
    if (!hasPicture(window) || direction != SCROLL_UP)
        return;
    Frame f = frameOf(window);
    const int lastRow = f.height - 2;
    if (lastRow < 1)
        return;  // no interior row to scroll
    const int wi = f.interiorWidth();
    // Rows must be copied from the top down, so each is read before it is overwritten. Going
    // upwards would spread the last row over all the others.
    for (int row = 1; row < lastRow; ++row) {
        for (int col = 1; col <= wi; ++col) {
            f.ch(col, row) = f.ch(col, row + 1);
            f.attr(col, row) = f.attr(col, row + 1);
        }
    }
    // Only the characters are blanked; the last row keeps the attributes it had before the scroll.
    for (int col = 1; col <= wi; ++col)
        f.ch(col, lastRow) = kBlank;
    repaintIfShown(window);
}
