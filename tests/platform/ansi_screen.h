// A tiny terminal for the tests: interprets exactly the sequences a VT/ANSI
// renderer may send (cursor moves, erase, SGR colours, a few modes, UTF-8
// text) and records anything else as an error. Used on the display's own
// bytes and on what tmux capture-pane -e gives back. As an 8-bit terminal
// (narrow) it takes no UTF-8 and no byte of 0x80 or above, but knows the
// character set switches (ESC ( 0, ESC ) 0, SO, SI) and reverse video.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ansitest {

// ANSI colour indexes 0..15 (8..15 bright); -1 the terminal's default.
struct Cell {
    char32_t ch = U' ';
    int fg = -1;
    int bg = -1;
    bool blink = false;
    bool reverse = false;
};

// What a VT100 shows for 0x5F to 0x7E in its special graphics set, and the
// solid block that the Linux console and tmux add at '0'.
inline char32_t decSpecialGraphic(char c) {
    static constexpr char32_t TABLE[] = U" ◆▒␉␌␍␊°±␤␋┘┐┌└┼⎺⎻─⎼⎽├┤┴┬│≤≥π≠£·";
    if (c == '0')
        return U'█';
    if (c >= 0x5F && c <= 0x7E)
        return TABLE[c - 0x5F];
    return static_cast<char32_t>(c);
}

// The ANSI colour of a DOS colour number: DOS counts blue, green, cyan, red,
// magenta, brown, grey; ANSI red, green, yellow, blue, magenta, cyan, white.
inline int ansiOfDosColour(int dos) {
    static constexpr int BASE[8] = {0 /*black*/, 4 /*blue*/,    2 /*green*/, 6 /*cyan*/,
                                    1 /*red*/,   5 /*magenta*/, 3 /*brown*/, 7 /*grey*/};
    return (dos & 8) + BASE[dos & 7];
}

class Screen {
  public:
    Screen(int cols, int rows) : cols_(cols), rows_(rows), cells_(cols * rows) {}

    void feed(std::string_view bytes) {
        for (std::size_t i = 0; i < bytes.size();)
            i = step(bytes, i);
    }

    const Cell& at(int col, int row) const { return cells_[(row - 1) * cols_ + (col - 1)]; }
    std::string rowText(int row) const {
        std::string out;
        for (int col = 1; col <= cols_; ++col)
            appendUtf8(out, at(col, row).ch);
        return out;
    }

    std::vector<std::string> errors;
    int cursorCol = 1, cursorRow = 1;
    bool cursorVisible = true;
    bool wrap = true;
    int bells = 0;
    int clears = 0;
    int glyphsWritten = 0;
    bool strictSgr = true;  // off for tmux, which may use more attributes
    bool narrow = false;    // an 8-bit terminal, not in UTF-8
    int bytesAbove7F = 0;

  private:
    static void appendUtf8(std::string& out, char32_t cp) {
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }

    std::size_t step(std::string_view b, std::size_t i) {
        const auto c = static_cast<unsigned char>(b[i]);
        if (c == 0x1B)
            return escape(b, i);
        if (c == '\a') {
            ++bells;
            return i + 1;
        }
        if (c == '\r') {
            cursorCol = 1;
            return i + 1;
        }
        if (c == '\n') {
            if (cursorRow < rows_)
                ++cursorRow;
            return i + 1;
        }
        if (narrow && (c == 0x0E || c == 0x0F)) {
            shifted_ = c == 0x0E;
            return i + 1;
        }
        if (c < 0x20 || c == 0x7F) {
            errors.push_back("control byte " + std::to_string(c));
            return i + 1;
        }
        return glyph(b, i);
    }

    // One byte, one character, in the set in use.
    std::size_t narrowGlyph(unsigned char c, std::size_t i) {
        if (c >= 0x80) {
            ++bytesAbove7F;
            errors.push_back("byte " + std::to_string(c) + " sent to an 8-bit terminal");
            return i + 1;
        }
        const bool graphics = shifted_ ? g1Graphics_ : g0Graphics_;
        put(graphics ? decSpecialGraphic(static_cast<char>(c)) : c);
        return i + 1;
    }

    void put(char32_t cp) {
        if (cursorCol > cols_ || cursorRow > rows_ || cursorCol < 1 || cursorRow < 1) {
            errors.push_back("text outside the terminal");
        } else {
            cells_[(cursorRow - 1) * cols_ + (cursorCol - 1)] = {cp, fg_, bg_, blink_, reverse_};
            ++glyphsWritten;
        }
        if (cursorCol < cols_) {
            ++cursorCol;
        } else if (wrap) {
            errors.push_back("wrapped at the right edge");
        }
    }

    std::size_t glyph(std::string_view b, std::size_t i) {
        const auto c = static_cast<unsigned char>(b[i]);
        if (narrow)
            return narrowGlyph(c, i);
        std::size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 0;
        if (len == 0 || i + len > b.size()) {
            errors.push_back("bad UTF-8 lead " + std::to_string(c));
            return i + 1;
        }
        char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : (c & 0x0F);
        for (std::size_t k = 1; k < len; ++k) {
            const auto cc = static_cast<unsigned char>(b[i + k]);
            if ((cc & 0xC0) != 0x80) {
                errors.push_back("bad UTF-8 continuation");
                return i + 1;
            }
            cp = cp << 6 | (cc & 0x3F);
        }
        if (cp >= 0x80 && cp <= 0x9F)
            errors.push_back("C1 control as text");
        put(cp);
        return i + len;
    }

    // ESC ( x and ESC ) x: what G0 and G1 hold, 0 the special graphics.
    std::size_t designate(std::string_view b, std::size_t i) {
        if (i + 2 >= b.size() || (b[i + 2] != '0' && b[i + 2] != 'B')) {
            errors.push_back("unknown character set");
            return i + 2;
        }
        (b[i + 1] == '(' ? g0Graphics_ : g1Graphics_) = b[i + 2] == '0';
        return i + 3;
    }

    std::size_t escape(std::string_view b, std::size_t i) {
        if (narrow && i + 1 < b.size() && (b[i + 1] == '(' || b[i + 1] == ')'))
            return designate(b, i);
        if (i + 1 >= b.size() || b[i + 1] != '[') {
            errors.push_back("ESC not starting a CSI");
            return i + 1;
        }
        std::size_t j = i + 2;
        bool priv = false;
        if (j < b.size() && b[j] == '?') {
            priv = true;
            ++j;
        }
        std::vector<int> params;
        int current = -1;
        for (; j < b.size(); ++j) {
            const char ch = b[j];
            if (ch >= '0' && ch <= '9') {
                current = (current < 0 ? 0 : current * 10) + (ch - '0');
            } else if (ch == ';') {
                params.push_back(current);
                current = -1;
            } else {
                break;
            }
        }
        params.push_back(current);
        if (j >= b.size()) {
            errors.push_back("unterminated CSI");
            return j;
        }
        csi(b[j], priv, params);
        return j + 1;
    }

    void csi(char final, bool priv, const std::vector<int>& p) {
        if (priv) {
            const bool set = final == 'h';
            if (final != 'h' && final != 'l') {
                errors.push_back(std::string("private CSI ") + final);
            } else if (p[0] == 7) {
                wrap = set;
            } else if (p[0] == 25) {
                cursorVisible = set;
            } else {
                errors.push_back("mode " + std::to_string(p[0]) + (set ? "h" : "l"));
            }
            return;
        }
        switch (final) {
            case 'H':
                cursorRow = p.size() > 0 && p[0] > 0 ? p[0] : 1;
                cursorCol = p.size() > 1 && p[1] > 0 ? p[1] : 1;
                return;
            case 'J':
                if (p[0] != 2)
                    errors.push_back("partial erase");
                for (Cell& c : cells_)
                    c = {U' ', fg_, bg_, false};
                ++clears;
                return;
            case 'm':
                for (const int code : p)
                    sgr(code < 0 ? 0 : code);
                return;
            default:
                errors.push_back(std::string("CSI ") + final);
        }
    }

    void sgr(int code) {
        if (code == 0) {
            fg_ = bg_ = -1;
            blink_ = reverse_ = false;
        } else if (narrow && code == 7) {
            reverse_ = true;
        } else if (code >= 30 && code <= 37) {
            fg_ = code - 30;
        } else if (code >= 90 && code <= 97) {
            fg_ = code - 90 + 8;
        } else if (code >= 40 && code <= 47) {
            bg_ = code - 40;
        } else if (code == 5) {
            blink_ = true;
        } else if (!strictSgr && code == 39) {
            fg_ = -1;
        } else if (!strictSgr && code == 49) {
            bg_ = -1;
        } else if (!strictSgr && code == 25) {
            blink_ = false;
        } else {
            errors.push_back("SGR " + std::to_string(code));
        }
    }

    int cols_, rows_;
    std::vector<Cell> cells_;
    int fg_ = -1, bg_ = -1;
    bool blink_ = false;
    bool reverse_ = false;
    bool g0Graphics_ = false, g1Graphics_ = false, shifted_ = false;
};

}  // namespace ansitest
