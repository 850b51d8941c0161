// A small program over the platform layer alone, for checking the terminal
// display and keys in a real terminal (the tmux tests) and the headless
// output through a pipe.
//
//   term_probe EXIT_CHAR [IDLE_MS]
//
// Draws a framed box, every foreground and background colour, a blinking
// cell, the CP437 box-drawing range and some control bytes, then "READY".
// Each key read is shown as its key word in hex. Ends on a key whose
// character is EXIT_CHAR, or after IDLE_MS without a key (0: at once).
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/console.h"
#include "platform/runtime.h"

using namespace platform;

namespace {

void putCells(int col, int row, const std::vector<uint8_t>& chars, uint8_t attr) {
    std::vector<uint8_t> pairs;
    for (const uint8_t c : chars) {
        pairs.push_back(c);
        pairs.push_back(attr);
    }
    const int right = col + static_cast<int>(chars.size()) - 1;
    conPutText(col, row, right, row, pairs);
}

void drawBox() {
    std::vector<uint8_t> top(30, 0xCD), middle(30, ' '), bottom(30, 0xCD);
    top.front() = 0xC9;
    top.back() = 0xBB;
    middle.front() = middle.back() = 0xBA;
    bottom.front() = 0xC8;
    bottom.back() = 0xBC;
    putCells(2, 2, top, 0x1F);
    for (int row = 3; row <= 5; ++row)
        putCells(2, row, middle, 0x1F);
    putCells(2, 6, bottom, 0x1F);
    conTextAttr(0x1E);
    conGotoXY(4, 4);
    conPuts("CULLWARD PROBE");
}

void drawSamples() {
    for (int c = 0; c < 16; ++c)
        putCells(2 + c, 8, {0xDB}, static_cast<uint8_t>(c));
    for (int b = 0; b < 8; ++b)
        putCells(20 + b, 8, {'X'}, static_cast<uint8_t>(b << 4 | 0x0F));
    putCells(30, 8, {'B'}, 0x8E);
    std::vector<uint8_t> boxRange;
    for (int c = 0xB0; c <= 0xDF; ++c)
        boxRange.push_back(static_cast<uint8_t>(c));
    putCells(2, 9, boxRange, 0x07);
    putCells(2, 10, {0x1B, 0x9B, 0x07, 0x84, 0x00, 0x0D, 0x0A, 0x7F, 0x10, 0xFF, 'e'}, 0x07);
    conTextAttr(0x0A);
    conGotoXY(2, 12);
    conPuts("READY");
}

// A hung-up or killed probe ends at once instead of waiting out its idle time.
int endOnBreak(BreakCause) {
    exitProcess(0);
}

}  // namespace

int main(int argc, char** argv) {
    const int exitChar = argc > 1 ? static_cast<unsigned char>(argv[1][0]) : 'q';
    const long idleMs = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 20000;

    startRealPlatform();
    setBreakHandler(endOnBreak);
    conSetCursor(CursorShape::Hidden);
    conTextAttr(0x07);
    conClrScr();
    drawBox();
    drawSamples();
    conWindow(2, 14, 79, 24);
    conTextAttr(0x0F);
    conPuts("KEYS:");

    long idle = 0;
    while (idle < idleMs) {
        if (!keyWaiting()) {
            waitMs(10);
            idle += 10;
            continue;
        }
        idle = 0;
        const uint16_t key = readKey();
        conPrintf(" %04X", key);
        if ((key & 0xFF) == exitChar)
            break;
    }
    exitProcess(0);
}
