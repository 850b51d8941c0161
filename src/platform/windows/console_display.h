// The console model on a Windows console, through the console API rather
// than escape sequences: the 80x25 cells are written with WriteConsoleOutputW,
// each CP437 byte as its Unicode glyph and each attribute as the console's own
// (the two share the PC's colour bits), so no byte of screen data can act as
// a control character. For the run the window and the buffer are made 80x25;
// at the end the user's own sizes come back with the final screen left in
// view at the top and the cursor on the line below it.
#pragma once

#include <windows.h>

#include <array>

#include "platform/display.h"

namespace platform {

// One cell as the console takes it: the glyph, and the attribute without the
// blink bit (a console cannot blink; the background stays as drawn).
CHAR_INFO consoleCell(const Cell& cell);

class ConsoleDisplay : public Display {
  public:
    explicit ConsoleDisplay(HANDLE out);

    void present(const ScreenCells& cells, int cursorCol, int cursorRow,
                 bool cursorVisible) override;
    void bell() override;
    void toneStart(int hz) override;
    void toneStop() override;
    void shutdown(const ScreenCells& cells) override;

  private:
    void fitScreen();
    void restoreScreen();
    void writeRows(const ScreenCells& cells, int firstRow, int lastRow);

    HANDLE out_;
    CONSOLE_SCREEN_BUFFER_INFO saved_{};
    CONSOLE_CURSOR_INFO savedCursor_{};
    bool savedOk_ = false;
    ScreenCells sent_{};
    bool repaintAll_ = true;
    int cursorShown_ = -1;  // -1 unknown, 0 hidden, 1 shown
    int placedCol_ = -1, placedRow_ = -1;
    bool shutDown_ = false;
};

}  // namespace platform
