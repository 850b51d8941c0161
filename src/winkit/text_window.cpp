// Window objects: each keeps its own picture (border, interior, drop shadow)
// and the screen cells it covers, so it can be composed unseen, shown and
// repainted in one rectangle write and hidden without a trace.
#include "winkit/text_window.h"

#include <cstddef>
#include <span>
#include <utility>

#include "platform/console.h"
#include "platform/runtime.h"
#include "winkit/borders.h"
#include "winkit/screen_window.h"
#include "winkit/shadow_offset.h"

namespace {

constexpr uint8_t kBlank = ' ';

int storedWidth(const TextWindow& w) {
    return w.x2 - w.x1 + 1;
}
int storedHeight(const TextWindow& w) {
    return w.y2 - w.y1 + 1;
}

// Room for the picture plus one spare row and column, as both buffers are sized.
std::size_t bufferBytes(int width, int height) {
    return static_cast<std::size_t>(width + 1) * static_cast<std::size_t>(height + 1) * 2;
}

bool readRect(const TextWindow& w, std::vector<uint8_t>& into) {
    return platform::conGetText(w.x1, w.y1, w.x2, w.y2, std::span<uint8_t>(into));
}

bool writeRect(const TextWindow& w, const std::vector<uint8_t>& from) {
    return platform::conPutText(w.x1, w.y1, w.x2, w.y2, std::span<const uint8_t>(from));
}

// Cell (col, row) of a picture, both counted from 1.
struct Picture {
    std::vector<uint8_t>& bytes;
    int width;

    void set(int col, int row, uint8_t ch, uint8_t attr) {
        const std::size_t at = (static_cast<std::size_t>(row - 1) * width + (col - 1)) * 2;
        bytes[at] = ch;
        bytes[at + 1] = attr;
    }
    void shade(int col, int row, int shadowKind) {
        const std::size_t at = (static_cast<std::size_t>(row - 1) * width + (col - 1)) * 2;
        switch (shadowKind) {
            case SHADOW_DIM:
                bytes[at + 1] = 0x07;  // the character under it stays readable
                break;
            case SHADOW_BLACK:
                bytes[at] = FULL_BLOCK;
                bytes[at + 1] = 0x00;
                break;
            case SHADOW_GREY:
                bytes[at] = FULL_BLOCK;
                bytes[at + 1] = 0x08;
                break;
            default:
                break;
        }
    }
};

void paintRow(Picture& pic, int row, int framedWidth, uint8_t left, uint8_t fill, uint8_t right,
              uint8_t attr) {
    pic.set(1, row, left, attr);
    for (int col = 2; col < framedWidth; ++col)
        pic.set(col, row, fill, attr);
    pic.set(framedWidth, row, right, attr);
}

struct ShadowOffsets {
    int down;  // first framed row whose right-hand shadow cells are painted
    int in;    // first column of the bottom shadow row, counted from x1
};

// Paints border, blank interior and the shadow into a picture that already
// holds the screen cells under the stored rectangle.
void paintPicture(TextWindow& w, uint8_t attr, const ShadowOffsets& offsets) {
    const bool shadowed = w.shadowKind != SHADOW_NONE;
    const int width = storedWidth(w);
    const int framedWidth = shadowed ? width - 2 : width;
    const int framedHeight = shadowed ? storedHeight(w) - 1 : storedHeight(w);
    const Border b = borderFor(w.frameType);
    Picture pic{w.image, width};

    auto shadeRight = [&](int row) {
        pic.shade(framedWidth + 1, row, w.shadowKind);
        pic.shade(framedWidth + 2, row, w.shadowKind);
    };

    paintRow(pic, 1, framedWidth, b.topLeft, b.horizontal, b.topRight, attr);
    for (int row = 2; row < framedHeight; ++row) {
        paintRow(pic, row, framedWidth, b.vertical, kBlank, b.vertical, attr);
        if (shadowed && row >= offsets.down)
            shadeRight(row);
    }
    if (framedHeight < 2)
        return;  // a one-row window is its top border only
    paintRow(pic, framedHeight, framedWidth, b.bottomLeft, b.horizontal, b.bottomRight, attr);
    if (!shadowed)
        return;
    shadeRight(framedHeight);
    for (int col = offsets.in; col <= framedWidth + 2; ++col)
        pic.shade(col, framedHeight + 1, w.shadowKind);
}

bool takeBuffer(std::vector<uint8_t>& into, std::size_t bytes) {
    platform::HeapBlock block = platform::heapAlloc(bytes);
    if (!block.ok)
        return false;
    into = std::move(block.bytes);
    return true;
}

bool fitsScreen(int x1, int y1, int x2, int y2, const platform::TextInfo& screen) {
    return x1 >= 1 && y1 >= 1 && x2 <= screen.screenWidth && y2 <= screen.screenHeight;
}

int moveTo(TextWindow& w, int16_t nx, int16_t ny, bool restoreOldPlace) {
    const platform::TextInfo screen = platform::conGetTextInfo();
    const int nx2 = w.x2 + (nx - w.x1);
    const int ny2 = w.y2 + (ny - w.y1);
    if (!fitsScreen(nx, ny, nx2, ny2, screen))
        return 1;
    if (restoreOldPlace)
        HideTextWindow(w);
    w.x1 = nx;
    w.y1 = ny;
    w.x2 = static_cast<int16_t>(nx2);
    w.y2 = static_cast<int16_t>(ny2);
    ShowTextWindow(w);
    return 0;
}

std::vector<uint8_t> gSnapshot;  // empty: no screen saved

}  // namespace

int CreateTextWindow(TextWindow& window, int16_t x1, int16_t y1, int16_t x2, int16_t y2,
                     int16_t background, int16_t foreground, int16_t frameType,
                     int16_t shadowKind) {
    const platform::TextInfo screen = platform::conGetTextInfo();
    if (!fitsScreen(x1, y1, x2, y2, screen))
        return 1;
    // A window needs two columns for its side borders and at least one row;
    // an inverted rectangle would size its picture negatively and paint
    // outside it.
    if (x1 >= x2 || y1 > y2)
        return 1;

    window.x1 = x1;
    window.y1 = y1;
    window.x2 = x2;
    window.y2 = y2;
    window.shown = 0;

    // The offsets come from the corners as asked for, before the stored
    // rectangle grows by the shadow's two columns and one row.
    ShadowOffsets offsets{0, 0};
    if (shadowKind != SHADOW_NONE) {
        if (x2 <= screen.screenWidth - 3 && y2 <= screen.screenHeight - 2) {
            window.x2 = static_cast<int16_t>(x2 + 2);
            window.y2 = static_cast<int16_t>(y2 + 1);
            offsets.down = shadowOffset(y2 - y1, 0.2, 2);
            offsets.in = shadowOffset(x2 - x1, 0.15, 2);
        } else {
            shadowKind = SHADOW_NONE;
        }
    }
    window.frameType =
        (frameType == FRAME_SINGLE || frameType == FRAME_DOUBLE) ? frameType : FRAME_NONE;
    window.shadowKind = shadowKind;

    const std::size_t bytes = bufferBytes(storedWidth(window), storedHeight(window));
    if (!takeBuffer(window.image, bytes) || !takeBuffer(window.savedBackground, bytes)) {
        window.image.clear();
        window.savedBackground.clear();
        return 1;
    }

    readRect(window, window.image);
    const auto attr = static_cast<uint8_t>(foreground + 16 * (background & 7));
    paintPicture(window, attr, offsets);
    readRect(window, window.savedBackground);
    return 0;
}

void ShowTextWindow(TextWindow& window) {
    // A shown window already holds what lies under it; reading again would
    // save its own picture as the background.
    if (window.shown != 1)
        readRect(window, window.savedBackground);
    writeRect(window, window.image);
    window.shown = 1;
}

void HideTextWindow(TextWindow& window) {
    writeRect(window, window.savedBackground);
    window.shown = 0;
}

void DestroyTextWindow(TextWindow& window) {
    if (window.shown == 1)
        HideTextWindow(window);
    window.image = {};
    window.savedBackground = {};
}

int MoveTextWindow(TextWindow& window, int16_t nx, int16_t ny) {
    return moveTo(window, nx, ny, true);
}

int MoveTextWindowNoRestore(TextWindow& window, int16_t nx, int16_t ny) {
    return moveTo(window, nx, ny, false);
}

const uint8_t* ScreenSnapshot(int16_t mode) {
    if (mode != SNAP_SAVE && mode != SNAP_RESTORE)
        return gSnapshot.empty() ? nullptr : gSnapshot.data();
    const platform::TextInfo screen = platform::conGetTextInfo();
    if (mode == SNAP_SAVE) {
        gSnapshot = {};
        if (!takeBuffer(gSnapshot, bufferBytes(screen.screenWidth, screen.screenHeight)))
            return nullptr;
        platform::conGetText(1, 1, screen.screenWidth, screen.screenHeight,
                             std::span<uint8_t>(gSnapshot));
        return gSnapshot.data();
    }
    if (gSnapshot.empty())
        return nullptr;
    platform::conPutText(1, 1, screen.screenWidth, screen.screenHeight,
                         std::span<const uint8_t>(gSnapshot));
    gSnapshot = {};
    return nullptr;
}
