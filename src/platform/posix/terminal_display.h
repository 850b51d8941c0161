// The console model on a real terminal, drawn with ANSI/VT sequences. Every
// cell byte becomes its CP437 glyph in UTF-8, or on a terminal that is not in
// UTF-8 a line-drawing or plain ASCII character, so no byte of screen data can
// act as a control character; only changed cells are sent, each present() in
// one write. The screen stays on the normal screen (no alternate screen), so
// it is still there after the program ends.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/display.h"
#include "platform/posix/terminal_charset.h"
#include "platform/posix/tone.h"

namespace platform {

// Everything the display needs from outside, so tests can capture the bytes.
struct TerminalOutput {
    std::function<void(std::string_view)> write;  // one call per present()
    // The terminal's size; false when unknown (80x25 is assumed).
    std::function<bool(int& cols, int& rows)> querySize;
    // True once after the window changed size: repaint everything.
    std::function<bool()> takeResize;
    ToneCue::Speaker speaker;            // empty: a bell per cue instead
    std::function<void()> restoreInput;  // after the last bytes at shutdown
    TerminalCharset charset;             // UTF-8 unless set otherwise
};

// The output of a real terminal on fd, its size, resize signal, speaker and
// the character set its locale and terminfo entry call for.
TerminalOutput terminalOutputOn(int fd);

class TerminalDisplay : public Display {
  public:
    explicit TerminalDisplay(TerminalOutput output);

    void present(const ScreenCells& cells, int cursorCol, int cursorRow,
                 bool cursorVisible) override;
    void bell() override;
    void toneStart(int hz) override;
    void toneStop() override;
    void shutdown(const ScreenCells& cells) override;

    // What puts a terminal of `rows` rows back: its normal character set
    // (charsetEnd, when it has a line-drawing set), colours, cursor, line
    // wrap, and the cursor on a fresh line below the drawn screen.
    static std::string restoreSequence(int terminalRows, std::string_view charsetEnd = {});

  private:
    void startFrame(std::string& out);
    void drawChangedCells(const ScreenCells& cells, std::string& out);
    void drawRun(const ScreenCells& cells, int row, int fromCol, int toCol, std::string& out);
    void appendGlyph(const Cell& cell, std::string& out);
    void switchLineDrawing(bool on, std::string& out);
    void appendAttribute(uint8_t attr, bool reverse, std::string& out);

    TerminalOutput output_;
    ToneCue tone_;
    ScreenCells sent_{};  // what the terminal shows
    bool repaintAll_ = true;
    int cols_ = SCREEN_WIDTH, rows_ = SCREEN_HEIGHT;  // visible part of the model
    int terminalRows_ = SCREEN_HEIGHT;                // the terminal's own height
    int sentAttr_ = -1;                               // -1: unknown; 0x100: reversed
    bool lineDrawingOn_ = false;                      // inside the line-drawing set
    int cursorShown_ = -1;                            // -1 unknown, 0 hidden, 1 shown
    int placedCol_ = -1, placedRow_ = -1;             // where we last put the cursor
    int lastCol_ = 1, lastRow_ = 1;
    bool lastVisible_ = true;
    bool shutDown_ = false;
};

}  // namespace platform
