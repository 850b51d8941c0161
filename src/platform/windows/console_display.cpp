/*
 * Draws a screen of character cells on a Windows console and gives the console back at the end.
 * The constructor saves the console's sizes, colours and cursor and fits it to the screen; present
 * then compares the new cells with the copy last sent and writes the span of rows that changed.
 * Cursor place and visibility are remembered the same way, so an unchanged frame makes no console
 * call. shutdown shows the final screen, turns present off and puts the saved settings back.
 */
#include "platform/windows/console_display.h"

#include <algorithm>
#include <array>

#include "platform/cp437.h"
#include "platform/windows/console_tone.h"

namespace platform {
namespace {

constexpr SHORT WIDTH = SCREEN_WIDTH;
constexpr SHORT HEIGHT = SCREEN_HEIGHT;
// The bell as a short tone (Beep is the one sound kernel32 makes: loading
// user32 for MessageBeep would cost the logoff and shutdown notices).
constexpr DWORD BELL_HZ = 800;
constexpr DWORD BELL_MS = 150;

// A window must fit inside its buffer at every step, so it is first made a
// single cell, then the buffer sized, then the window.
void resizeConsole(HANDLE out, COORD buffer, SMALL_RECT window) {
    SMALL_RECT tiny{0, 0, 0, 0};
    ::SetConsoleWindowInfo(out, TRUE, &tiny);
    ::SetConsoleScreenBufferSize(out, buffer);
    ::SetConsoleWindowInfo(out, TRUE, &window);
}

}  // namespace

CHAR_INFO consoleCell(const Cell& cell) {
    CHAR_INFO info{};
    info.Char.UnicodeChar = static_cast<WCHAR>(CP437_GLYPHS[cell.ch]);
    // The mask takes out bit 7, which a console would show as a bright background: attribute 0x9F
    // goes out as 0x1F.
    info.Attributes = static_cast<WORD>(cell.attr & 0x7F);
    return info;
}

ConsoleDisplay::ConsoleDisplay(HANDLE out) : out_(out) {
    // Must be read before fitScreen changes the very sizes it records.
    savedOk_ = ::GetConsoleScreenBufferInfo(out_, &saved_) != 0;
    ::GetConsoleCursorInfo(out_, &savedCursor_);
    fitScreen();
}

void ConsoleDisplay::fitScreen() {
    resizeConsole(out_, COORD{WIDTH, HEIGHT}, SMALL_RECT{0, 0, WIDTH - 1, HEIGHT - 1});
}

void ConsoleDisplay::writeRows(const ScreenCells& cells, int firstRow, int lastRow) {
    // Shaped like the whole screen, so the source corner given below is the same row as the
    // target; rows outside the range stay blank and are not copied.
    std::array<CHAR_INFO, SCREEN_WIDTH * SCREEN_HEIGHT> buffer{};
    for (int i = firstRow * SCREEN_WIDTH; i < (lastRow + 1) * SCREEN_WIDTH; ++i)
        buffer[static_cast<std::size_t>(i)] = consoleCell(cells[static_cast<std::size_t>(i)]);
    SMALL_RECT region{0, static_cast<SHORT>(firstRow), WIDTH - 1, static_cast<SHORT>(lastRow)};
    ::WriteConsoleOutputW(out_, buffer.data(), COORD{WIDTH, HEIGHT},
                          COORD{0, static_cast<SHORT>(firstRow)}, &region);
}

void ConsoleDisplay::present(const ScreenCells& cells, int cursorCol, int cursorRow,
                             bool cursorVisible) {
    if (shutDown_)
        return;
    // Starts as an empty range, first past the bottom and last at -1, so a screen without changes
    // writes nothing. Changes in rows 3 and 10 lead to one write of rows 3 to 10.
    int first = repaintAll_ ? 0 : SCREEN_HEIGHT;
    int last = repaintAll_ ? SCREEN_HEIGHT - 1 : -1;
    for (int row = 0; row < SCREEN_HEIGHT && !repaintAll_; ++row) {
        for (int col = 0; col < SCREEN_WIDTH; ++col) {
            const auto i = static_cast<std::size_t>(row * SCREEN_WIDTH + col);
            if (cells[i] != sent_[i]) {
                first = std::min(first, row);
                last = row;
                break;
            }
        }
    }
    if (first <= last)
        writeRows(cells, first, last);
    sent_ = cells;
    repaintAll_ = false;
    // The caller counts columns and rows from 1, the console from 0.
    if (cursorCol != placedCol_ || cursorRow != placedRow_) {
        ::SetConsoleCursorPosition(
            out_, COORD{static_cast<SHORT>(cursorCol - 1), static_cast<SHORT>(cursorRow - 1)});
        placedCol_ = cursorCol;
        placedRow_ = cursorRow;
    }
    if (cursorShown_ != (cursorVisible ? 1 : 0)) {
        CONSOLE_CURSOR_INFO info = savedCursor_;
        // Zero when the cursor could not be read at the start; the console takes sizes from 1 to
        // 100.
        if (info.dwSize == 0)
            info.dwSize = 25;
        info.bVisible = cursorVisible ? TRUE : FALSE;
        ::SetConsoleCursorInfo(out_, &info);
        cursorShown_ = cursorVisible ? 1 : 0;
    }
}

void ConsoleDisplay::bell() {
    ::Beep(BELL_HZ, BELL_MS);
}

void ConsoleDisplay::toneStart(int hz) {
    setConsoleToneHz(hz);
}

void ConsoleDisplay::toneStop() {
    setConsoleToneHz(0);
}

void ConsoleDisplay::restoreScreen() {
    if (!savedOk_)
        return;
    // Not smaller than the screen, so the final picture is not cut. A saved buffer of 120x9001
    // with a 120x30 window comes back at those sizes, with the window at the top and the cursor on
    // row 25, counted from 0.
    const SHORT width = std::max<SHORT>(saved_.dwSize.X, WIDTH);
    const SHORT height = std::max<SHORT>(saved_.dwSize.Y, HEIGHT);
    const SHORT windowWidth =
        std::min<SHORT>(saved_.srWindow.Right - saved_.srWindow.Left + 1, width);
    const SHORT windowHeight =
        std::min<SHORT>(saved_.srWindow.Bottom - saved_.srWindow.Top + 1, height);
    resizeConsole(out_, COORD{width, height},
                  SMALL_RECT{0, 0, static_cast<SHORT>(windowWidth - 1),
                             static_cast<SHORT>(windowHeight - 1)});
    ::SetConsoleTextAttribute(out_, saved_.wAttributes);
    ::SetConsoleCursorInfo(out_, &savedCursor_);
    // The prompt comes on the line below the screen when the buffer has one.
    ::SetConsoleCursorPosition(out_, COORD{0, std::min<SHORT>(HEIGHT, height - 1)});
}

void ConsoleDisplay::shutdown(const ScreenCells& cells) {
    if (shutDown_)
        return;
    setConsoleToneHz(0);
    // Has to run before shutDown_ is set, as present does nothing after that. A cursor not yet
    // placed is still -1 and goes to 1, the top left corner.
    present(cells, placedCol_ > 0 ? placedCol_ : 1, placedRow_ > 0 ? placedRow_ : 1, true);
    shutDown_ = true;
    restoreScreen();
}

}  // namespace platform
