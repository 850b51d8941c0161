// Window objects and their text output over arbitrary text, positions and
// colours, out-of-range values included.
//
// Input: the window (x1, y1 as signed bytes, width and height bytes giving
// x2 = x1 + 1 + width and y2 = y1 + height, background, foreground, frame
// type, shadow kind, shown flag), then up to 24 operations, each an opcode
// byte and its operands (see runOperation).
//
// Every text operation is compared cell by cell with a separate,
// simpler model of the window-text rules. After every operation
// the buffers keep their size, a hidden window leaves the screen as it was,
// and a shown window shows exactly its picture and nothing outside it.
// Destroying the window at the end must restore the screen.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_platform.h"
#include "platform/console.h"
#include "screen_model.h"
#include "winkit/screen_window.h"
#include "winkit/text_window.h"
#include "winkit/window_text.h"

using fuzzsupport::check;

namespace {

// Color obeys colour codes inside the text, Plain writes them out as ordinary characters, and
// Shade gives byte 255 a fixed look of its own.
enum class Kind { Color, Plain, Shade };

bool takesNoCell(char c) {
    return c == '\n' || c == '\r' || c == '\a' || c == '\b';
}

// Two slashes before anything but a colour letter are ordinary text, and so is a code cut short by
// the end of the text.
bool colorCodeAt(const std::string& t, std::size_t i) {
    return i + 2 < t.size() && t[i] == '/' && t[i + 1] == '/' &&
           fuzzsupport::colorLetterValue(t[i + 2]) >= 0;
}

struct Geometry {
    int storedWidth, width, height;  // width and height of the framed area
};

// A shadow takes two columns and one row from the framed area. The stored width still includes it,
// because picture rows are laid out at the full width.
Geometry geometryOf(const TextWindow& w) {
    const int sw = w.x2 - w.x1 + 1;
    const int sh = w.y2 - w.y1 + 1;
    const bool shadowed = w.shadowKind != SHADOW_NONE;
    return {sw, shadowed ? sw - 2 : sw, shadowed ? sh - 1 : sh};
}

// The measured length: from the second character on, controls and (for
// colour text) colour codes count nothing; the count stops at the interior width.
int measure(const std::string& t, Kind kind, int wi) {
    // The result is one less than the cells taken by plain text: "ABCDE" measures 4. Starting at
    // the second character also means that a colour code opening the text is not recognised, so
    // "//rAB" measures 4 although it fills two cells.
    int length = 0;
    for (std::size_t i = 1; i < t.size() && length < wi;) {
        if (kind == Kind::Color && colorCodeAt(t, i)) {
            i += 3;
            continue;
        }
        if (!takesNoCell(t[i]))
            ++length;
        ++i;
    }
    return length;
}

int half(int v) {
    return v / 2;
}

// The picture after a text operation, as the rules describe it.
std::vector<uint8_t> modelPut(std::vector<uint8_t> image, const Geometry& g, int column, int row,
                              int background, int foreground, const std::string& text, Kind kind) {
    // The kinds differ above the window: colour text on a negative row is dropped, while plain and
    // shade text moves to row 0.
    if (kind == Kind::Color && row < 0)
        return image;
    if (row < 0)
        row = 0;
    if (row > g.height - 1)
        return image;
    // The interior leaves out the frame column on either side, so its cells are columns 1 to wi.
    const int wi = g.width - 2;
    const int length = measure(text, kind, wi);

    int cell = 0;     // framed column of the first written cell
    int counter = 1;  // interior position being written
    if (column == COL_LEFT_PAD || column == COL_LEFT) {
        cell = 1;
    } else if (column == COL_CENTER) {
        // Each half is rounded down by itself. With wi = 10 and "ABCDE" (length 4), d is 4 - 2 =
        // 2, so the text fills cells 3 to 7. Text too long to centre starts at cell 1.
        const int d = half(wi - 1) - half(length);
        cell = d > 0 ? 1 + d : 1;
    } else if (column == COL_RIGHT) {
        // With wi = 10 and length 4, d is 5 and the text fills cells 6 to 10, ending against the
        // frame.
        const int d = wi - 1 - length;
        cell = d > 0 ? 1 + d : 1;
    } else if (column == 0) {
        cell = 0;
    } else if (column >= wi) {
        // Column wi - 1 is the last that writes, into cell wi; anything further right leaves the
        // picture alone.
        return image;
    } else if (column < 0) {
        cell = 1;
    } else {
        cell = column + 1;
    }
    // Column 0 starts on the frame itself but keeps the counter at 1, so its text may fill cells 0
    // to wi - 1. In the other cases counter and cell agree, and text stops before the right frame.
    if (column != 0)
        counter = cell;

    // A cell is two bytes, character then attribute, and a row step is the stored width, shadow
    // columns included.
    auto at = [&](int col) { return (static_cast<std::size_t>(row) * g.storedWidth + col) * 2; };
    int f = foreground;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (takesNoCell(c)) {
            ++i;
            continue;
        }
        if (kind == Kind::Color && colorCodeAt(text, i)) {
            // The new foreground lasts for the rest of the text and for any padding after it.
            f = fuzzsupport::colorLetterValue(text[i + 2]);
            i += 3;
            continue;
        }
        // A window two columns wide without a shadow has wi = 0, so even the first character stops
        // here.
        if (counter > wi)
            break;
        const std::size_t a = at(cell);
        // This cell ignores both the colours passed in and the attribute already there.
        if (kind == Kind::Shade && static_cast<uint8_t>(c) == 255) {
            image[a] = 176;
            image[a + 1] = 14;
        } else {
            image[a] = static_cast<uint8_t>(c);
            image[a + 1] = fuzzsupport::expectedAttr(image[a + 1], f, background);
        }
        ++cell;
        ++counter;
        ++i;
    }
    if (column == COL_LEFT_PAD) {
        // With wi = 10, "ABCDE" gets five blanks, in cells 6 to 10. An empty text measures 0 and
        // gets nine, so cell 10 keeps its old content.
        for (int n = wi - 1 - length; n > 0; --n, ++cell) {
            check(cell <= wi, "model: padding would pass the interior");
            const std::size_t a = at(cell);
            image[a] = ' ';
            image[a + 1] = fuzzsupport::expectedAttr(image[a + 1], f, background);
        }
    }
    return image;
}

// Holds the window under test with what it is judged against: the screen from before it was
// created, and the byte size that both of its buffers must keep.
struct Harness {
    TextWindow window;
    platform::ScreenCells original{};
    std::size_t imageBytes = 0;
};

void checkScreen(const Harness& h) {
    const platform::ScreenCells& now = platform::consoleState().cells;
    const TextWindow& w = h.window;
    // Checked first, because the loop below indexes the picture by the window's coordinates.
    check(w.image.size() == h.imageBytes && w.savedBackground.size() == h.imageBytes,
          "a window buffer changed size");
    const int sw = w.x2 - w.x1 + 1;
    for (int r = 1; r <= platform::SCREEN_HEIGHT; ++r) {
        for (int c = 1; c <= platform::SCREEN_WIDTH; ++c) {
            const auto i = static_cast<std::size_t>((r - 1) * platform::SCREEN_WIDTH + (c - 1));
            // A hidden window has no inside, so the whole screen must then equal the original.
            const bool inside = w.shown == 1 && c >= w.x1 && c <= w.x2 && r >= w.y1 && r <= w.y2;
            if (!inside) {
                check(now[i] == h.original[i], "a cell outside the shown window changed");
                continue;
            }
            // Picture rows follow each other at the window's full width, counted from its current
            // corner, so the same formula holds after a move.
            const std::size_t a = (static_cast<std::size_t>(r - w.y1) * sw + (c - w.x1)) * 2;
            check(now[i].ch == w.image[a] && now[i].attr == w.image[a + 1],
                  "a shown window's screen cell differs from its picture");
        }
    }
}

std::string takeText(fuzzsupport::ByteReader& in) {
    std::string text = in.take(in.u8());
    // The window functions take C strings, so the text is cut at its first NUL; otherwise the
    // model would draw characters they never see.
    text.resize(std::strlen(text.c_str()));
    return text;
}

// Sign-extends one byte, so 0xFF becomes -1, the value that keeps a colour part.
auto i8(fuzzsupport::ByteReader& in) {
    return static_cast<int16_t>(static_cast<int8_t>(in.u8()));
}

// Runs one text call against the model. The model must work from the picture before the call,
// since the call changes that same picture in place.
void textOperation(Harness& h, fuzzsupport::ByteReader& in, uint8_t op) {
    const int16_t column = in.i16();
    const int16_t row = in.i16();
    const int16_t background = i8(in);
    const int16_t foreground = i8(in);
    const std::string text = takeText(in);
    const Geometry g = geometryOf(h.window);
    const std::string cut = text.substr(0, 99);  // the formatted variants' buffer
    std::vector<uint8_t> want;
    TextWindow& w = h.window;
    switch (op) {
        case 0:
            want = modelPut(w.image, g, column, row, background, foreground, text, Kind::Color);
            WindowPutColorText(w, column, row, background, foreground, text.c_str());
            break;
        case 1:
            want = modelPut(w.image, g, column, row, background, foreground, text, Kind::Plain);
            WindowPutPlainText(w, column, row, background, foreground, text.c_str());
            break;
        case 2:
            want = modelPut(w.image, g, column, row, background, foreground, text, Kind::Shade);
            WindowPutShadeText(w, column, row, background, foreground, text.c_str());
            break;
        case 3:
            want = modelPut(w.image, g, column, row, background, foreground, cut, Kind::Color);
            WindowPrintColorText(w, column, row, background, foreground, "%s", text.c_str());
            break;
        default:
            want = modelPut(w.image, g, column, row, background, foreground, cut, Kind::Plain);
            WindowPrintPlainText(w, column, row, background, foreground, "%s", text.c_str());
            break;
    }
    // Colours outside their ranges have no defined result; the characters
    // and the cells touched still must match.
    const bool coloursInRange =
        background >= -1 && background <= 7 && foreground >= -1 && foreground <= 15;
    // The model's result starts as a copy of the whole buffer, so a stray write into a cell the
    // text should not touch also shows here.
    for (std::size_t i = 0; i < want.size(); i += 2) {
        check(w.image[i] == want[i], "a picture character differs from the model");
        if (coloursInRange)
            check(w.image[i + 1] == want[i + 1], "a picture attribute differs from the model");
    }
}

// Decodes one operation, applies it and checks the screen. Where an operation has two operands,
// the first is read in its own statement: C++ leaves the order of evaluating call arguments open,
// and the same input must decode the same way everywhere.
void runOperation(Harness& h, fuzzsupport::ByteReader& in) {
    TextWindow& w = h.window;
    const uint8_t op = in.u8() % 15;
    switch (op) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 4:
            textOperation(h, in, op);
            break;
        case 5: {
            const int16_t row = in.i16();
            WindowClearRow(w, row, i8(in));
            break;
        }
        case 6: {
            const int16_t background = i8(in);
            WindowRecolor(w, background, i8(in));
            break;
        }
        case 7: {
            const int16_t foreground = i8(in);
            WindowFill(w, foreground, static_cast<char>(in.u8()));
            break;
        }
        case 8:
            WindowBlank(w);
            break;
        case 9: {
            const int16_t corner = i8(in);
            WindowSetCorner(w, corner, static_cast<char>(in.u8()));
            break;
        }
        case 10:
            WindowScroll(w, i8(in));
            break;
        case 11:
            ShowTextWindow(w);
            break;
        case 12:
            HideTextWindow(w);
            break;
        case 13:
        case 14: {
            const int16_t nx = i8(in);
            const int16_t ny = i8(in);
            // A full copy, because the move changes the window in place and both outcomes are
            // judged against its old position and size.
            const TextWindow before = w;
            // Moving a shown window without restoring leaves its old picture
            // on screen by design; only the hidden case keeps the screen clean.
            if (op == 14 && w.shown == 1)
                break;
            const int result =
                op == 13 ? MoveTextWindow(w, nx, ny) : MoveTextWindowNoRestore(w, nx, ny);
            // A nonzero result means the move was refused and position and shown flag must be as
            // before. An accepted move must also leave a previously hidden window shown.
            if (result != 0) {
                check(w.x1 == before.x1 && w.y1 == before.y1 && w.x2 == before.x2 &&
                          w.y2 == before.y2 && w.shown == before.shown,
                      "a refused move changed the window");
            } else {
                check(w.shown == 1, "a move left the window hidden");
                check(w.x2 - w.x1 == before.x2 - before.x1 && w.y2 - w.y1 == before.y2 - before.y1,
                      "a move changed the window's size");
            }
            break;
        }
    }
    checkScreen(h);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::resetPlatform();
    fuzzsupport::ByteReader in(data, size);
    const int16_t x1 = i8(in);
    const int16_t y1 = i8(in);
    // The window is at least two columns wide and one row high, but with x1 from -128 to 127 and
    // up to 255 more columns it can lie partly or wholly off the screen.
    const auto x2 = static_cast<int16_t>(x1 + 1 + in.u8());
    const auto y2 = static_cast<int16_t>(y1 + in.u8() % 32);
    const int16_t background = in.u8() % 8;
    const int16_t foreground = in.u8() % 16;
    const int16_t frame = i8(in);
    const int16_t shadow = in.u8() % 4;
    const bool show = in.u8() & 1;

    // The pattern has to be painted before the snapshot below, which every later screen comparison
    // relies on.
    fuzzsupport::paintPatternScreen(static_cast<uint8_t>(x1 + y2));
    Harness h;
    h.original = fuzzsupport::screenNow();
    // Refusal is an accepted outcome, provided it leaves no picture behind and no mark on the
    // screen.
    if (CreateTextWindow(h.window, x1, y1, x2, y2, background, foreground, frame, shadow) != 0) {
        check(h.window.image.empty(), "a refused window holds a picture");
        check(fuzzsupport::screenNow() == h.original, "a refused window changed the screen");
        return 0;
    }
    const TextWindow& w = h.window;
    check(
        w.x1 >= 1 && w.y1 >= 1 && w.x2 <= platform::SCREEN_WIDTH && w.y2 <= platform::SCREEN_HEIGHT,
        "a created window leaves the screen");
    // The buffers are sized for one column and one row more than the window: 10 by 4 cells gives
    // 11 * 5 * 2 = 110 bytes, of which the picture uses the first 80. Moves keep the size, so this
    // is computed once.
    h.imageBytes = static_cast<std::size_t>(w.x2 - w.x1 + 2) * (w.y2 - w.y1 + 2) * 2;
    check(w.shown == 0, "a new window is shown");
    // The window is still hidden, so this proves that creating it drew nothing.
    checkScreen(h);
    if (show) {
        ShowTextWindow(h.window);
        checkScreen(h);
    }
    for (int n = 0; n < 24 && in.remaining() > 0; ++n)
        runOperation(h, in);
    // The window may be shown or hidden by now, and the original screen must come back either way.
    DestroyTextWindow(h.window);
    check(h.window.image.empty() && h.window.savedBackground.empty(),
          "a destroyed window keeps its buffers");
    check(fuzzsupport::screenNow() == h.original,
          "destroying the window did not restore the screen");
    return 0;
}
