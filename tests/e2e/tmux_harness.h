// Drives the real program in a real terminal: a private tmux server with one
// 80x25 pane, keys sent with send-keys, the screen read back with
// capture-pane -e and decoded into characters and DOS attributes.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace e2e {

bool tmuxAvailable();

// One captured cell: the character as UTF-8 and the DOS attribute the SGR
// colours stand for (foreground 0-15, background 0-7, blink bit 7). A cell
// drawn from the terminal's line-drawing set (capture-pane puts it between
// SO and SI) shows as the box-drawing character it stands for.
struct CapturedCell {
    std::string glyph = " ";
    int attr = 0x07;
    bool reverse = false;  // reverse video
};

struct CapturedScreen {
    std::vector<std::vector<CapturedCell>> rows;  // [row 0..24][col 0..79]
    // Text of row (1-based) columns from..to (1-based, inclusive), glyphs joined.
    std::string text(int row, int fromCol = 1, int toCol = 80) const;
    int attr(int col, int row) const;  // 1-based
    const std::string& glyph(int col, int row) const;
    bool contains(const std::string& needle) const;
};

// Decodes capture-pane -e -p output (SGR sequences and UTF-8 text).
CapturedScreen decodeCapture(const std::string& raw, int width = 80, int height = 25);

class TmuxSession {
  public:
    // Starts `command` (run by /bin/sh) in an 80x25 pane of a new private
    // server, with the given TERM and the C.UTF-8 locale inside the pane.
    TmuxSession(const std::string& command, const std::string& term);
    ~TmuxSession();
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    CapturedScreen capture() const;
    void sendKeys(const std::string& keys) const;  // tmux key names, e.g. "F1", "C-c"
    // From now on every byte the pane's program writes is appended to path.
    void recordOutput(const std::string& path) const;
    std::string display(const std::string& format) const;  // tmux display -p
    // Polls (bounded) until the predicate holds on a fresh capture; false on timeout.
    bool waitFor(const std::function<bool(const CapturedScreen&)>& ready,
                 int timeoutMs = 15000) const;
    bool waitForText(const std::string& text, int timeoutMs = 15000) const;

  private:
    std::string tmux(const std::string& args) const;
    std::string socket_;
    std::string socketPath_;
};

// Runs a shell command and returns its stdout.
std::string runCommand(const std::string& command);
std::string shellQuote(const std::string& text);

}  // namespace e2e
