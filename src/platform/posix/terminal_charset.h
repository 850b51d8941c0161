// How the terminal display spells CP437 cells. A terminal in UTF-8 gets each
// glyph in UTF-8. Any other terminal (the C locale, Latin-1) gets only bytes
// below 0x80: lines, corners, shades and blocks from its own line-drawing set,
// everything else as plain ASCII. UTF-8 there would be read byte by byte, and
// bytes 0x80 to 0x9F are C1 controls to an 8-bit terminal (0x9A asks it to
// identify itself, and its answer lands on the shell's command line).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/posix/terminfo.h"

namespace platform {

struct TerminalCharset {
    bool utf8 = true;
    // Only for a terminal that is not in UTF-8: sent before each full repaint
    // (prepares the line-drawing set), and what switches to the set and back.
    std::string enable, start, end;
    // The byte sent, inside the set, for each VT100 line-drawing name; 0 where
    // the terminal has none.
    std::array<char, 128> lineChars{};
};

// The value for a UTF-8 terminal.
TerminalCharset utf8Charset();

// The value for a terminal that is not in UTF-8, from its terminfo strings.
// Where the entry has no way to switch sets (or there is no entry), DEC
// special graphics, which every VT100 descendant knows: ESC ( 0 and ESC ( B.
// Strings and pairs holding bytes of 0x80 or above are not used.
TerminalCharset lineDrawingCharset(const std::optional<LineDrawingStrings>& terminfo);

// A codeset name as nl_langinfo gives it ("UTF-8", "utf8", "ANSI_X3.4-1968").
bool codesetIsUtf8(std::string_view codeset);

// What the environment's locale (LC_ALL, LC_CTYPE, LANG) says, as
// setlocale(LC_CTYPE, "") and nl_langinfo(CODESET) see it. A locale that
// cannot be loaded counts as the C locale. The process's own locale is put
// back afterwards, so case folding and the like stay as they were.
bool localeUsesUtf8();

// The charset of the terminal the process runs in: locale, then $TERM.
TerminalCharset charsetOfTerminal();

// One cell's glyph on a terminal that is not in UTF-8: a byte below 0x80, to
// be sent inside the line-drawing set or outside it. A block the set cannot
// draw is a blank in reverse video, which fills the cell with its colour.
struct NarrowGlyph {
    char ch = ' ';
    bool lineDrawing = false;
    bool reverse = false;
};
NarrowGlyph narrowGlyph(const TerminalCharset& charset, uint8_t cp437);

}  // namespace platform
