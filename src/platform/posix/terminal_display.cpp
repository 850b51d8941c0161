// Rendering the console model on a VT/ANSI terminal.
#include "platform/posix/terminal_display.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

#include "platform/cp437.h"
#include "platform/fd_write.h"
#include "platform/posix/signal_notices.h"
#include "platform/posix/terminal_modes.h"

namespace platform {
namespace {

// DOS colour numbers run blue, green, cyan, red...; ANSI's run red, green,
// yellow, blue...: the same three bits in the opposite order.
constexpr std::array<int, 8> DOS_TO_ANSI = {0, 4, 2, 6, 1, 5, 3, 7};

// Unchanged cells between two changed ones cost less re-sent than a new
// cursor move when the gap is this short.
constexpr int MAX_RESENT_GAP = 4;

constexpr std::string_view WRAP_OFF = "\x1b[?7l";
constexpr std::string_view WRAP_ON = "\x1b[?7h";
constexpr std::string_view CURSOR_HIDE = "\x1b[?25l";
constexpr std::string_view CURSOR_SHOW = "\x1b[?25h";
constexpr std::string_view SGR_RESET = "\x1b[0m";
constexpr std::string_view HOME_AND_CLEAR = "\x1b[H\x1b[2J";

void appendCursorMove(int row, int col, std::string& out) {
    char buf[32];
    const int n = std::snprintf(buf, sizeof buf, "\x1b[%d;%dH", row, col);
    if (n > 0)
        out.append(buf, static_cast<std::size_t>(std::min<int>(n, sizeof buf - 1)));
}

}  // namespace

TerminalOutput terminalOutputOn(int fd) {
    TerminalOutput out;
    out.write = [fd](std::string_view bytes) { writeAll(fd, bytes); };
    out.querySize = [fd](int& cols, int& rows) {
        winsize ws{};
        if (ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0)
            return false;
        cols = ws.ws_col;
        rows = ws.ws_row;
        return true;
    };
    out.takeResize = [] { return takeWindowResize(); };
    out.speaker = consoleSpeaker(fd);
    if (out.speaker)
        setSpeakerFd(fd);
    setRestoreOutputFd(fd);
    out.restoreInput = [] {
        setRestoreOutputBytes({});
        restoreInputModes();
    };
    out.charset = charsetOfTerminal();
    return out;
}

TerminalDisplay::TerminalDisplay(TerminalOutput output)
    : output_(std::move(output)), tone_(output_.speaker, [this] {
          if (!shutDown_ && output_.write)
              output_.write("\a");
      }) {}

// Leaves the cursor where the next shell prompt does no harm: on a taller
// terminal the row below the drawn screen; otherwise the terminal's last row,
// as DOS leaves its prompt there. Never a line feed on the last row, which
// would scroll the final screen up and lose its top line.
std::string TerminalDisplay::restoreSequence(int terminalRows, std::string_view charsetEnd) {
    std::string out(charsetEnd);
    out += SGR_RESET;
    out += CURSOR_SHOW;
    out += WRAP_ON;
    appendCursorMove(std::clamp(terminalRows, 1, SCREEN_HEIGHT + 1), 1, out);
    return out;
}

// The first frame and every frame after a size change (or a continue after
// a stop): sizes afresh, wrap off, a clean screen, everything to be drawn.
void TerminalDisplay::startFrame(std::string& out) {
    int termCols = SCREEN_WIDTH, termRows = SCREEN_HEIGHT;
    if (!output_.querySize || !output_.querySize(termCols, termRows)) {
        termCols = SCREEN_WIDTH;
        termRows = SCREEN_HEIGHT;
    }
    cols_ = std::clamp(termCols, 1, SCREEN_WIDTH);
    rows_ = std::clamp(termRows, 1, SCREEN_HEIGHT);
    terminalRows_ = std::max(termRows, 1);
    out += WRAP_OFF;
    out += SGR_RESET;
    out += HOME_AND_CLEAR;
    // After a stop and continue the shell may have shown the cursor, changed
    // colours or switched character sets: state all of them again.
    if (!output_.charset.utf8) {
        out += output_.charset.enable;
        out += output_.charset.end;
    }
    lineDrawingOn_ = false;
    sentAttr_ = -1;
    cursorShown_ = -1;
    placedCol_ = placedRow_ = -1;
    setRestoreOutputBytes(restoreSequence(terminalRows_, output_.charset.end));
}

void TerminalDisplay::appendAttribute(uint8_t attr, bool reverse, std::string& out) {
    const int wanted = attr | (reverse ? 0x100 : 0);
    if (wanted == sentAttr_)
        return;
    const int fg = attr & 0x0F;
    const int bg = (attr >> 4) & 0x07;
    const int fgCode = (fg & 8 ? 90 : 30) + DOS_TO_ANSI[fg & 7];
    char buf[32];
    const int n = std::snprintf(buf, sizeof buf, "\x1b[0;%d;%d%s%sm", fgCode, 40 + DOS_TO_ANSI[bg],
                                attr & 0x80 ? ";5" : "", reverse ? ";7" : "");
    if (n > 0)
        out.append(buf, static_cast<std::size_t>(std::min<int>(n, sizeof buf - 1)));
    sentAttr_ = wanted;
}

void TerminalDisplay::switchLineDrawing(bool on, std::string& out) {
    if (on == lineDrawingOn_)
        return;
    out += on ? output_.charset.start : output_.charset.end;
    lineDrawingOn_ = on;
}

void TerminalDisplay::appendGlyph(const Cell& cell, std::string& out) {
    if (output_.charset.utf8) {
        appendAttribute(cell.attr, false, out);
        appendCp437Glyph(out, cell.ch);
        return;
    }
    const NarrowGlyph glyph = narrowGlyph(output_.charset, cell.ch);
    appendAttribute(cell.attr, glyph.reverse, out);
    switchLineDrawing(glyph.lineDrawing, out);
    out.push_back(glyph.ch);
}

void TerminalDisplay::drawRun(const ScreenCells& cells, int row, int fromCol, int toCol,
                              std::string& out) {
    appendCursorMove(row + 1, fromCol + 1, out);
    for (int col = fromCol; col <= toCol; ++col) {
        const std::size_t i = static_cast<std::size_t>(row * SCREEN_WIDTH + col);
        appendGlyph(cells[i], out);
        sent_[i] = cells[i];
    }
    placedCol_ = placedRow_ = -1;  // the cursor has moved with the text
}

void TerminalDisplay::drawChangedCells(const ScreenCells& cells, std::string& out) {
    for (int row = 0; row < rows_; ++row) {
        const auto changed = [&](int col) {
            const std::size_t i = static_cast<std::size_t>(row * SCREEN_WIDTH + col);
            return repaintAll_ || !(cells[i] == sent_[i]);
        };
        int col = 0;
        while (col < cols_) {
            if (!changed(col)) {
                ++col;
                continue;
            }
            int last = col;
            for (int next = col + 1; next < cols_ && next - last <= MAX_RESENT_GAP; ++next) {
                if (changed(next))
                    last = next;
            }
            drawRun(cells, row, col, last, out);
            col = last + 1;
        }
    }
    // Whatever is written next (a bell, the shell's prompt after a crash)
    // finds the normal set.
    switchLineDrawing(false, out);
    repaintAll_ = false;
}

void TerminalDisplay::present(const ScreenCells& cells, int cursorCol, int cursorRow,
                              bool cursorVisible) {
    if (shutDown_)
        return;
    lastCol_ = cursorCol;
    lastRow_ = cursorRow;
    lastVisible_ = cursorVisible;
    if (output_.takeResize && output_.takeResize())
        repaintAll_ = true;

    std::string out;
    if (repaintAll_)
        startFrame(out);
    const bool show = cursorVisible && cursorCol >= 1 && cursorCol <= cols_ && cursorRow >= 1 &&
                      cursorRow <= rows_;
    if (!show && cursorShown_ != 0) {
        out += CURSOR_HIDE;
        cursorShown_ = 0;
    }
    drawChangedCells(cells, out);
    if (show) {
        if (placedCol_ != cursorCol || placedRow_ != cursorRow) {
            appendCursorMove(cursorRow, cursorCol, out);
            placedCol_ = cursorCol;
            placedRow_ = cursorRow;
        }
        if (cursorShown_ != 1) {
            out += CURSOR_SHOW;
            cursorShown_ = 1;
        }
    }
    if (!out.empty() && output_.write)
        output_.write(out);
}

void TerminalDisplay::bell() {
    if (!shutDown_ && output_.write)
        output_.write("\a");
}

void TerminalDisplay::toneStart(int hz) {
    if (!shutDown_)
        tone_.start(hz);
}

void TerminalDisplay::toneStop() {
    if (!shutDown_)
        tone_.stop();
}

void TerminalDisplay::shutdown(const ScreenCells& cells) {
    if (shutDown_)
        return;
    present(cells, lastCol_, lastRow_, lastVisible_);
    tone_.stop();
    shutDown_ = true;
    if (output_.write)
        output_.write(restoreSequence(terminalRows_, output_.charset.end));
    if (output_.restoreInput)
        output_.restoreInput();
}

}  // namespace platform
