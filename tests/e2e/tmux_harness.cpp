/*
 * Runs a program inside a private tmux server and turns what tmux reports about its pane into
 * cells that tests can compare. Each tmux request is a shell command run through runCommand, with
 * shellQuote protecting the arguments that pass through one or more shells. A capture comes back
 * as text with colour sequences, which decodeCapture walks once, carrying a pen and a line-drawing
 * flag from cell to cell. The waiting calls repeat such captures until a condition holds or time
 * runs out. The server lives as long as its TmuxSession object.
 */
#include "e2e/tmux_harness.h"

#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace e2e {

// Collects stdout until end of file, which also waits for the command to finish. The exit status
// is dropped, and a pipe that cannot be opened gives the same empty string as a command that
// prints nothing.
std::string runCommand(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return out;
    std::array<char, 4096> buf{};
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0)
        out.append(buf.data(), n);
    pclose(pipe);
    return out;
}

// Inside single quotes the shell leaves everything alone except the quote itself, so each one
// closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'. The result
// can be quoted again for a further shell.
std::string shellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

bool tmuxAvailable() {
    return std::system("command -v tmux >/dev/null 2>&1") == 0;
}

// Joins glyphs, so the result may have more bytes than columns. A row or column outside the screen
// throws, through at().
std::string CapturedScreen::text(int row, int fromCol, int toCol) const {
    std::string s;
    for (int col = fromCol; col <= toCol; ++col)
        s += glyph(col, row);
    return s;
}

int CapturedScreen::attr(int col, int row) const {
    return rows.at(row - 1).at(col - 1).attr;
}

const std::string& CapturedScreen::glyph(int col, int row) const {
    return rows.at(row - 1).at(col - 1).glyph;
}

// Searches row by row, so text that wraps onto the next row is not found.
bool CapturedScreen::contains(const std::string& needle) const {
    for (size_t r = 1; r <= rows.size(); ++r) {
        if (text(static_cast<int>(r)).find(needle) != std::string::npos)
            return true;
    }
    return false;
}

namespace {

// ANSI colour index (0-7 in ANSI order) to DOS colour number.
constexpr int ANSI_TO_DOS[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The box-drawing characters of the VT100 line-drawing names, and the solid
// block tmux shows for '0'.
std::string lineDrawingGlyph(char name) {
    // The two tables run in parallel: 'q' is at index 5, and so is the horizontal line. A
    // character without an entry stands for itself.
    static const std::string NAMES = "jklmnqtuvwxa0";
    static const char* const GLYPHS[] = {"┘", "┐", "┌", "└", "┼", "─", "├",
                                         "┤", "┴", "┬", "│", "▒", "█"};
    const std::size_t at = NAMES.find(name);
    return at == std::string::npos ? std::string(1, name) : GLYPHS[at];
}

// The colours and modes in force while a capture is decoded, with colours already in DOS numbers.
struct Pen {
    int fg = 7, bg = 0;
    bool bold = false, blink = false, reverse = false;
    // Bold adds 8 to a foreground below 8; a bright one has it already. Bold red on blue gives 4 |
    // 8 | 0x10 = 0x1C. Reverse video is left out and goes into its own cell field.
    int attr() const { return (fg | (bold && fg < 8 ? 8 : 0)) | (bg << 4) | (blink ? 0x80 : 0); }
};

// Applies one colour sequence from left to right on top of the current pen. An empty list means
// reset, as a lone 0 does.
void applySgr(Pen& pen, const std::vector<int>& params) {
    if (params.empty()) {
        pen = Pen{};
        return;
    }
    for (size_t i = 0; i < params.size(); ++i) {
        const int p = params[i];
        if (p == 0) {
            pen = Pen{};
        } else if (p == 1) {
            pen.bold = true;
        } else if (p == 22) {
            pen.bold = false;
        } else if (p == 5) {
            pen.blink = true;
        } else if (p == 25) {
            pen.blink = false;
        } else if (p == 7) {
            pen.reverse = true;
        } else if (p == 27) {
            pen.reverse = false;
        } else if (p >= 30 && p <= 37) {
            pen.fg = ANSI_TO_DOS[p - 30];
        } else if (p == 39) {
            pen.fg = 7;
        } else if (p >= 40 && p <= 47) {
            pen.bg = ANSI_TO_DOS[p - 40];
        } else if (p == 49) {
            pen.bg = 0;
        } else if (p >= 90 && p <= 97) {
            pen.fg = ANSI_TO_DOS[p - 90] + 8;
        } else if (p >= 100 && p <= 107) {
            pen.bg = ANSI_TO_DOS[p - 100];
        } else if ((p == 38 || p == 48) && i + 2 < params.size() && params[i + 1] == 5) {
            const int n = params[i + 2];
            // Palette entries 0 to 15 map to DOS colours: 9 is bright red, 4 + 8 = 12. Higher ones
            // become light grey, 7. A background keeps only its low three bits, since the
            // attribute has no room for a bright one.
            const int dos = n < 8 ? ANSI_TO_DOS[n] : (n < 16 ? ANSI_TO_DOS[n - 8] + 8 : 7);
            if (p == 38) {
                pen.fg = dos;
            } else {
                pen.bg = dos & 7;
            }
            // Steps over the two values just used; otherwise the 5 would be read again as blink.
            i += 2;
        }
    }
}

}  // namespace

// Walks the bytes once, and each turn handles one colour sequence, newline, character set switch
// or character. The pen and the character set carry on across newlines.
CapturedScreen decodeCapture(const std::string& raw, int width, int height) {
    CapturedScreen screen;
    screen.rows.assign(height, std::vector<CapturedCell>(width));
    Pen pen;
    bool lineDrawing = false;
    int row = 0, col = 0;
    for (size_t i = 0; i < raw.size();) {
        const unsigned char c = static_cast<unsigned char>(raw[i]);
        if (c == 0x1B && i + 1 < raw.size() && raw[i + 1] == '[') {
            size_t j = i + 2;
            std::vector<int> params;
            // -1 means no digit seen yet, which tells an empty parameter from a zero: "[;1m" gives
            // 0 and 1, while "[m" gives an empty list.
            int value = -1;
            while (j < raw.size() && ((raw[j] >= '0' && raw[j] <= '9') || raw[j] == ';')) {
                if (raw[j] == ';') {
                    params.push_back(value < 0 ? 0 : value);
                    value = -1;
                } else {
                    value = (value < 0 ? 0 : value * 10) + (raw[j] - '0');
                }
                ++j;
            }
            if (value >= 0)
                params.push_back(value);
            if (j < raw.size() && raw[j] == 'm')
                applySgr(pen, params);
            // Skips the final letter as well. Sequences that end in something other than m are
            // passed over without effect.
            i = j + 1;
            continue;
        }
        if (c == '\n') {
            ++row;
            col = 0;
            ++i;
            continue;
        }
        if (c == 0x0E || c == 0x0F) {
            lineDrawing = c == 0x0E;
            ++i;
            continue;
        }
        // The lead byte tells how long the UTF-8 character is, so it goes into one cell whole.
        size_t len = 1;
        if (c >= 0xF0) {
            len = 4;
        } else if (c >= 0xE0) {
            len = 3;
        } else if (c >= 0xC0) {
            len = 2;
        }
        // Characters beyond the screen are dropped, and the grid keeps its size.
        if (row < height && col < width) {
            const std::string glyph =
                lineDrawing && len == 1 ? lineDrawingGlyph(raw[i]) : raw.substr(i, len);
            screen.rows[row][col] = {glyph, pen.attr(), pen.reverse};
        }
        ++col;
        i += len;
    }
    // Cells capture-pane leaves out at the end of a line keep the default blank.
    return screen;
}

TmuxSession::TmuxSession(const std::string& command, const std::string& term) {
    static std::atomic<int> counter{0};
    // The process id and the counter keep sessions apart, both between test programs running
    // together and within one.
    socket_ = "cullward-e2e-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    // A UTF-8 locale whatever the test runner has; a command that wants
    // another sets its own.
    const std::string inner =
        "exec env LC_ALL=C.UTF-8 TERM=" + term + " /bin/sh -c " + shellQuote(command);
    // The empty configuration keeps the user's own tmux settings out of the tests. The command is
    // quoted once for the inner shell and the whole line again for the one that starts tmux.
    tmux("-f /dev/null new-session -d -x 80 -y 25 " + shellQuote(inner));
    // The status line would take one of the 25 rows, so it is switched off before the size is set
    // again.
    tmux("set-option -g status off");
    tmux("resize-window -x 80 -y 25");
    socketPath_ = display("#{socket_path}");
}

// tmux leaves its socket file behind after kill-server; one per test adds up.
TmuxSession::~TmuxSession() {
    tmux("kill-server");
    if (!socketPath_.empty())
        unlink(socketPath_.c_str());
}

std::string TmuxSession::tmux(const std::string& args) const {
    // Errors are discarded, so a failed request looks like empty output.
    return runCommand("tmux -L " + socket_ + " " + args + " 2>/dev/null");
}

CapturedScreen TmuxSession::capture() const {
    // -e keeps the colour sequences and -N the blanks at line ends, whose attributes would
    // otherwise be lost.
    return decodeCapture(tmux("capture-pane -e -p -N"));
}

void TmuxSession::sendKeys(const std::string& keys) const {
    tmux("send-keys " + keys);
}

void TmuxSession::recordOutput(const std::string& path) const {
    // Quoted twice: the path for the shell that tmux starts, then the whole command for the shell
    // that runs tmux.
    tmux("pipe-pane -O " + shellQuote("cat >> " + shellQuote(path)));
}

std::string TmuxSession::display(const std::string& format) const {
    std::string out = tmux("display-message -p " + shellQuote(format));
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// The condition gets a new capture about every 20 ms. The clock is a steady one, so changes to the
// system time do not alter the limit.
bool TmuxSession::waitFor(const std::function<bool(const CapturedScreen&)>& ready,
                          int timeoutMs) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (ready(capture()))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

bool TmuxSession::waitForText(const std::string& text, int timeoutMs) const {
    return waitFor([&](const CapturedScreen& s) { return s.contains(text); }, timeoutMs);
}

}  // namespace e2e
