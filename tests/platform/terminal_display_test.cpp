// The terminal display's bytes: glyphs only for cell data, the DOS colours,
// damage-only updates, the cursor, small terminals, resize and shutdown; and
// on a terminal not in UTF-8, line drawing and ASCII with no byte above 0x7F.
#include "platform/posix/terminal_display.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "ansi_screen.h"
#include "platform/cp437.h"

using namespace platform;

namespace {

// Stands in for the terminal behind TerminalDisplay. The callbacks capture this object by pointer,
// so it must outlive the display and stay where it is; the tests declare it first for that reason.
// Size and resize flag may change at any time and are seen at the next call, but charset and
// hasSpeaker count only when output() is called.
struct FakeTerminal {
    // One entry for each write call, so a test can check how often the display writes as well as
    // what it sends.
    std::vector<std::string> writes;
    int cols = 80, rows = 25;
    bool resizePending = false;
    int inputRestores = 0;
    std::vector<int> speakerCalls;
    bool hasSpeaker = false;
    TerminalCharset charset = utf8Charset();

    TerminalOutput output() {
        TerminalOutput out;
        out.write = [this](std::string_view bytes) { writes.emplace_back(bytes); };
        out.querySize = [this](int& c, int& r) {
            c = cols;
            r = rows;
            return true;
        };
        // Reading the flag clears it, so one resize is reported once and causes one repaint.
        out.takeResize = [this] {
            const bool was = resizePending;
            resizePending = false;
            return was;
        };
        // Without a speaker the callback stays empty, and that is how the display learns that it
        // has to fall back to the bell.
        if (hasSpeaker) {
            out.speaker = [this](int hz) {
                speakerCalls.push_back(hz);
                return true;
            };
        }
        out.restoreInput = [this] { ++inputRestores; };
        out.charset = charset;
        return out;
    }
    std::string all() const {
        std::string s;
        for (const auto& w : writes)
            s += w;
        return s;
    }
};

ScreenCells screenOf(uint8_t ch, uint8_t attr) {
    ScreenCells cells;
    cells.fill({ch, attr});
    return cells;
}

// Columns and rows count from 1, as in cursor sequences, while the array counts from 0: column 80,
// row 25 is index 24 * 80 + 79 = 1999, the last cell. A column or row of 0 is not valid here.
Cell& cellAt(ScreenCells& cells, int col, int row) {
    return cells[(row - 1) * SCREEN_WIDTH + (col - 1)];
}

// The model as the terminal shows it: glyph and colours of every cell.
void expectShows(const ansitest::Screen& screen, const ScreenCells& cells, int cols = 80,
                 int rows = 25) {
    // The loops stop at the smaller of terminal and model, so the same check serves terminals that
    // cut the screen off and ones with room to spare.
    for (int row = 1; row <= rows && row <= SCREEN_HEIGHT; ++row) {
        for (int col = 1; col <= cols && col <= SCREEN_WIDTH; ++col) {
            const Cell& m = cells[(row - 1) * SCREEN_WIDTH + (col - 1)];
            const ansitest::Cell& t = screen.at(col, row);
            ASSERT_EQ(t.ch, CP437_GLYPHS[m.ch]) << col << "," << row;
            // The attribute holds the foreground in bits 0 to 3, the background in bits 4 to 6 and
            // blinking in bit 7: 0x9E is colour 14 on colour 1, blinking. ASSERT leaves the helper
            // at the first wrong cell, so a bad frame does not report thousands of failures.
            ASSERT_EQ(t.fg, ansitest::ansiOfDosColour(m.attr & 0x0F)) << col << "," << row;
            ASSERT_EQ(t.bg, ansitest::ansiOfDosColour((m.attr >> 4) & 0x07)) << col << "," << row;
            ASSERT_EQ(t.blink, (m.attr & 0x80) != 0) << col << "," << row;
        }
    }
}

TEST(TerminalDisplay, CellDataReachesTheTerminalOnlyAsGlyphs) {
    FakeTerminal term;
    TerminalDisplay display(term.output());
    ScreenCells cells = screenOf(' ', 0x07);
    // Escape, the eight-bit CSI, bell, line feed, delete and the like, ending with four cells that
    // spell out the clear-screen sequence. Sent raw they would act on the terminal; as CP437 codes
    // each is just a picture.
    const std::vector<uint8_t> hostile = {0x1B, 0x9B, 0x07, 0x84, 0x00, 0x0D, 0x0A, 0x08,
                                          0x7F, 0x9D, 0x90, 0x8D, 0x1B, '[',  '2',  'J'};
    for (std::size_t i = 0; i < hostile.size(); ++i) {
        cellAt(cells, 10 + static_cast<int>(i), 5) = {hostile[i], 0x1E};
    }
    display.present(cells, 1, 1, false);
    ASSERT_EQ(term.writes.size(), 1u);
    const std::string out = term.all();

    // With the renderer's own CSI sequences taken out, nothing below 0x20 and
    // no DEL remain.
    std::string stripped;
    // Walks over each sequence from ESC and '[' through its parameters to the final letter. For
    // "\x1b[0;97;44m" j stops at 'm', i jumps there and the loop's own increment steps past it.
    // Everything else is kept as text.
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (out[i] == '\x1b') {
            ASSERT_LT(i + 1, out.size());
            ASSERT_EQ(out[i + 1], '[');
            std::size_t j = i + 2;
            while (j < out.size() && (out[j] == '?' || out[j] == ';' ||
                                      std::isdigit(static_cast<unsigned char>(out[j]))))
                ++j;
            ASSERT_LT(j, out.size());
            // Only cursor moves, clears, colours and mode switches may appear. Any other final
            // letter would be a sequence the display has no reason to send.
            ASSERT_NE(std::string("HJmhl").find(out[j]), std::string::npos) << out[j];
            i = j;
            continue;
        }
        stripped.push_back(out[i]);
    }
    for (const char c : stripped) {
        const auto u = static_cast<unsigned char>(c);
        EXPECT_FALSE(u < 0x20 || u == 0x7F) << "byte " << int{u};
    }
    // The cells lie side by side in one row, so their glyphs are adjacent once the sequences are
    // gone. The 0x00 cell appears as a blank, and the would-be clear sequence as an arrow followed
    // by plain "[2J".
    EXPECT_NE(stripped.find("←¢•ä ♪◙◘⌂¥Éì←[2J"), std::string::npos);
    ansitest::Screen screen(80, 25);
    screen.feed(out);
    EXPECT_TRUE(screen.errors.empty()) << screen.errors.front();
    expectShows(screen, cells);
}

TEST(TerminalDisplay, DosColoursMapToAnsi) {
    FakeTerminal term;
    TerminalDisplay display(term.output());
    ScreenCells cells = screenOf(' ', 0x07);
    // Every attribute once, 80 to a row: 255 lands in column 16 of row 4. A visible '#' is used so
    // that the foreground matters too.
    for (int a = 0; a < 256; ++a)
        cellAt(cells, 1 + a % 80, 1 + a / 80) = {'#', uint8_t(a)};
    display.present(cells, 1, 1, true);
    ansitest::Screen screen(80, 25);
    screen.feed(term.all());
    ASSERT_TRUE(screen.errors.empty()) << screen.errors.front();
    expectShows(screen, cells);
    // Spot checks of the exact codes: yellow on blue, light red blinking,
    // brown on cyan, dark grey on black.
    const std::string out = term.all();
    // These come from attributes 0x1E, 0x8C, 0x36 and 0x08. DOS and ANSI number red and blue the
    // other way round, so DOS blue 1 becomes 44 and brown 6 becomes 33. The leading 0 clears
    // earlier attributes, above all blinking, which would otherwise carry over.
    EXPECT_NE(out.find("\x1b[0;93;44m"), std::string::npos);
    EXPECT_NE(out.find("\x1b[0;91;40;5m"), std::string::npos);
    EXPECT_NE(out.find("\x1b[0;33;46m"), std::string::npos);
    EXPECT_NE(out.find("\x1b[0;90;40m"), std::string::npos);
}

TEST(TerminalDisplay, StartsWithoutAlternateScreenAndWrapOff) {
    FakeTerminal term;
    TerminalDisplay display(term.output());
    display.present(screenOf('x', 0x07), 1, 1, true);
    const std::string out = term.all();
    // rfind with position 0 is a starts-with test: wrap has to be off before the first glyph, or
    // writing the bottom-right cell could scroll the screen.
    EXPECT_EQ(out.rfind("\x1b[?7l", 0), 0u);
    // The first three switch to the alternate screen, which would take the final picture away at
    // exit; the others turn on mouse reporting, which would put mouse bytes among the keys.
    for (const char* banned : {"\x1b[?1049", "\x1b[?47", "\x1b[?1047", "\x1b[?1000", "\x1b[?1002",
                               "\x1b[?1003", "\x1b[?1006"}) {
        EXPECT_EQ(out.find(banned), std::string::npos) << banned + 1;
    }
}

TEST(TerminalDisplay, OnlyChangedCellsAreSent) {
    FakeTerminal term;
    TerminalDisplay display(term.output());
    ScreenCells cells = screenOf('.', 0x07);
    display.present(cells, 1, 1, false);
    // The model is given the first frame too, because the second holds only differences and makes
    // sense only on top of it.
    ansitest::Screen screen(80, 25);
    screen.feed(term.all());

    cellAt(cells, 40, 12) = {0xDB, 0x4F};
    cellAt(cells, 80, 25) = {'Z', 0x1E};  // the bottom-right cell: no scroll
    term.writes.clear();
    display.present(cells, 1, 1, false);
    ASSERT_EQ(term.writes.size(), 1u);
    // The counter runs on from the first frame, so the number of cells sent in the second is the
    // difference.
    const int before = screen.glyphsWritten;
    screen.feed(term.writes[0]);
    EXPECT_TRUE(screen.errors.empty()) << screen.errors.front();
    EXPECT_EQ(screen.glyphsWritten - before, 2);
    expectShows(screen, cells);

    // Nothing changed, cursor hidden: nothing written at all.
    term.writes.clear();
    display.present(cells, 1, 1, false);
    EXPECT_TRUE(term.writes.empty());
}

TEST(TerminalDisplay, NearbyChangesShareOneCursorMove) {
    FakeTerminal term;
    TerminalDisplay display(term.output());
    ScreenCells cells = screenOf(' ', 0x07);
    display.present(cells, 1, 1, false);
    cellAt(cells, 10, 3).ch = 'a';
    cellAt(cells, 12, 3).ch = 'b';
    cellAt(cells, 70, 3).ch = 'c';
    term.writes.clear();
    display.present(cells, 1, 1, false);
    const std::string out = term.all();
    // Column 11 did not change, but sending its blank again is shorter than another cursor move,
    // so "a b" goes out as one run. Column 70 is too far away and gets its own move. Sequences
    // give the row first, then the column.
    EXPECT_NE(out.find("\x1b[3;10Ha b"), std::string::npos) << out;
    EXPECT_NE(out.find("\x1b[3;70Hc"), std::string::npos) << out;
}

TEST(TerminalDisplay, CursorFollowsTheModel) {
    FakeTerminal term;
    TerminalDisplay display(term.output());
    const ScreenCells cells = screenOf(' ', 0x07);
    ansitest::Screen screen(80, 25);

    display.present(cells, 5, 7, true);
    screen.feed(term.all());
    EXPECT_TRUE(screen.cursorVisible);
    EXPECT_EQ(screen.cursorCol, 5);
    EXPECT_EQ(screen.cursorRow, 7);

    // Only the cursor moves: only a cursor move is written.
    term.writes.clear();
    display.present(cells, 9, 2, true);
    ASSERT_EQ(term.writes.size(), 1u);
    EXPECT_EQ(term.writes[0], "\x1b[2;9H");

    // Unchanged: nothing.
    term.writes.clear();
    display.present(cells, 9, 2, true);
    EXPECT_TRUE(term.writes.empty());

    term.writes.clear();
    display.present(cells, 9, 2, false);
    // The move to column 9 was checked as bytes and never fed to this model, so only the cursor's
    // visibility can be checked here, not its position.
    screen.feed(term.all());
    EXPECT_FALSE(screen.cursorVisible);
    EXPECT_TRUE(screen.errors.empty()) << screen.errors.front();
}

TEST(TerminalDisplay, SmallerTerminalShowsWhatFits) {
    FakeTerminal term;
    term.cols = 40;
    term.rows = 10;
    TerminalDisplay display(term.output());
    ScreenCells cells = screenOf('m', 0x1F);
    display.present(cells, 60, 20, true);  // cursor off the visible part: hidden
    ansitest::Screen screen(40, 10);
    screen.feed(term.all());
    EXPECT_TRUE(screen.errors.empty()) << screen.errors.front();
    expectShows(screen, cells, 40, 10);
    EXPECT_FALSE(screen.cursorVisible);
    // 40 columns by 10 rows: the part that does not fit is cut off, not wrapped into the next
    // line, and no cell is sent twice.
    EXPECT_EQ(screen.glyphsWritten, 400);

    // Changes outside the visible part send nothing.
    cellAt(cells, 70, 24).ch = 'q';
    term.writes.clear();
    display.present(cells, 60, 20, true);
    EXPECT_TRUE(term.writes.empty());

    display.shutdown(cells);
    // The move is the last thing written; its seven bytes are ESC, '[', "10", ';', '1' and 'H'.
    // Row 10 is the terminal's last, as there is no row below the drawn part to go to.
    EXPECT_EQ(term.writes.back().substr(term.writes.back().size() - 7), "\x1b[10;1H")
        << "the cursor ends on the last row, with no line feed to scroll the screen";
}

TEST(TerminalDisplay, LargerTerminalUsesTheTopLeft) {
    FakeTerminal term;
    term.cols = 132;
    term.rows = 50;
    TerminalDisplay display(term.output());
    ScreenCells cells = screenOf('L', 0x07);
    display.present(cells, 80, 25, true);
    ansitest::Screen screen(132, 50);
    screen.feed(term.all());
    EXPECT_TRUE(screen.errors.empty()) << screen.errors.front();
    expectShows(screen, cells);
    EXPECT_EQ(screen.at(81, 1).ch, U' ');
    EXPECT_EQ(screen.at(1, 26).ch, U' ');
    // The extra columns and rows stay as the clear left them; no blanks are sent to fill them.
    EXPECT_EQ(screen.glyphsWritten, 80 * 25);

    // At exit the cursor waits on the row below the drawn screen.
    display.shutdown(cells);
    // Cuts the output down to its last entry, since the model has already been fed the first
    // frame. The 50-row terminal has a free row 26, so the cursor can go just below the picture.
    screen.feed(term.all().substr(term.all().size() - term.writes.back().size()));
    EXPECT_EQ(screen.cursorRow, 26);
    EXPECT_EQ(screen.cursorCol, 1);
    EXPECT_EQ(screen.at(1, 1).ch, U'L');
}

// The cells are the same in both calls, so without the resize the second would send nothing. The
// pending notice makes the display ask for the size again and treat the terminal's content as
// unknown.
TEST(TerminalDisplay, ResizeRepaintsEverything) {
    FakeTerminal term;
    TerminalDisplay display(term.output());
    ScreenCells cells = screenOf('r', 0x07);
    display.present(cells, 1, 1, false);
    term.cols = 100;
    term.rows = 30;
    term.resizePending = true;
    term.writes.clear();
    display.present(cells, 1, 1, false);
    ansitest::Screen screen(100, 30);
    screen.cursorVisible = true;  // as a shell leaves it after a stop
    screen.feed(term.all());
    // The display had already hidden the cursor in the first frame, yet it must send that again,
    // because its record of the terminal's state no longer holds after a resize.
    EXPECT_FALSE(screen.cursorVisible);
    EXPECT_EQ(screen.clears, 1);
    EXPECT_EQ(screen.glyphsWritten, 80 * 25);
    expectShows(screen, cells);
}

TEST(TerminalDisplay, ShutdownPresentsThenRestores) {
    FakeTerminal term;
    TerminalDisplay display(term.output());
    ScreenCells cells = screenOf(' ', 0x07);
    display.present(cells, 1, 1, false);
    cellAt(cells, 3, 3).ch = 'F';
    display.shutdown(cells);
    // One row more than the terminal reports, so that a stray line feed from row 25 would show as
    // a cursor on row 26.
    ansitest::Screen screen(80, 26);
    screen.feed(term.all());
    EXPECT_TRUE(screen.errors.empty()) << screen.errors.front();
    EXPECT_EQ(screen.at(3, 3).ch, U'F');
    EXPECT_TRUE(screen.cursorVisible);
    EXPECT_TRUE(screen.wrap);
    EXPECT_EQ(screen.cursorRow, 25);  // the last row, without scrolling
    EXPECT_EQ(screen.at(3, 3).ch, U'F') << "the screen stays where it was";
    EXPECT_EQ(screen.cursorCol, 1);
    const std::string& last = term.writes.back();
    // The restore sequence is a write of its own, after the frame that carried the 'F'. It begins
    // by resetting the colours so that the shell does not inherit them.
    EXPECT_EQ(last, TerminalDisplay::restoreSequence(25));
    EXPECT_EQ(last.rfind("\x1b[0m", 0), 0u);
    EXPECT_EQ(term.inputRestores, 1);

    // After shutdown nothing more is written.
    const std::size_t count = term.writes.size();
    // These cells differ from the last frame and would need a full update, so silence here proves
    // that shutdown has ended all output. The second shutdown must not restore the input again
    // either.
    display.present(screenOf('x', 0x07), 1, 1, true);
    display.bell();
    display.toneStart(400);
    display.shutdown(cells);
    EXPECT_EQ(term.writes.size(), count);
    EXPECT_EQ(term.inputRestores, 1);
}

TEST(TerminalDisplay, ToneWithoutSpeakerRingsOnceAtTheStartOfEachCue) {
    FakeTerminal term;
    TerminalDisplay display(term.output());
    display.present(screenOf(' ', 0x07), 1, 1, false);
    term.writes.clear();
    // A cue is a run of tones up to toneStop. Only its first tone rings: two tones and then five
    // give two bells, not seven. toneStop is what arms the bell for the next cue.
    for (const int hz : {400, 350})
        display.toneStart(hz);
    display.toneStop();
    for (const int hz : {150, 200, 250, 300, 350})
        display.toneStart(hz);
    display.toneStop();
    EXPECT_EQ(term.writes, (std::vector<std::string>{"\a", "\a"}));
    // A direct bell does not depend on cues and rings at once.
    display.bell();
    EXPECT_EQ(term.writes.size(), 3u);
}

TEST(TerminalDisplay, ToneWithSpeakerDrivesItAndNeverRings) {
    FakeTerminal term;
    term.hasSpeaker = true;
    TerminalDisplay display(term.output());
    display.toneStart(400);
    display.toneStart(350);
    display.toneStop();
    display.toneStart(150);
    display.shutdown(screenOf(' ', 0x07));  // silences a tone still sounding
    // Zero stands for silence: the first comes from toneStop, the second from shutdown, since the
    // 150 Hz tone was never stopped and would otherwise sound on after exit.
    EXPECT_EQ(term.speakerCalls, (std::vector<int>{400, 350, 0, 150, 0}));
    EXPECT_EQ(term.all().find('\a'), std::string::npos);
}

// Line-drawing strings as xterm's and screen's terminfo entries have them:
// xterm switches G0 and has no solid block, screen prepares G1 once, then
// shifts in and out, and has the block.
const LineDrawingStrings XTERM_SET = {"``aaffggiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~",
                                      "\x1b(0", "\x1b(B", ""};
// The pair "00" is what gives this set its solid block; the xterm string has none. The tests tell
// the two sets apart by the start string.
const LineDrawingStrings SCREEN_SET = {
    "++,,--..00``aaffgghhiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~", "\x0e", "\x0f",
    "\x1b(B\x1b)0"};

// Every CP437 byte once, in rows of 32 from row 2, on a blue background.
ScreenCells everyByte() {
    ScreenCells cells = screenOf(' ', 0x07);
    // Byte 0xDA, for example, is 6 * 32 + 26 and so stands in column 27 of row 8. The rest of the
    // screen stays blank.
    for (int b = 0; b < 256; ++b)
        cellAt(cells, 1 + b % 32, 2 + b / 32) = {static_cast<uint8_t>(b), 0x1E};
    return cells;
}

ansitest::Screen narrowScreenOf(const std::string& bytes, int rows = 25) {
    ansitest::Screen screen(80, rows);
    // Must be set before feeding, since it governs how the model reads the bytes.
    screen.narrow = true;
    screen.feed(bytes);
    return screen;
}

TEST(TerminalDisplayNarrow, NoByteAbove7FForAnyCell) {
    for (const LineDrawingStrings& set : {XTERM_SET, SCREEN_SET, LineDrawingStrings{}}) {
        FakeTerminal term;
        term.charset = lineDrawingCharset(set);
        TerminalDisplay display(term.output());
        ScreenCells cells = everyByte();
        display.present(cells, 1, 1, false);
        // Shutdown is included so that the restore bytes are held to the same limit as the frames.
        display.shutdown(cells);
        const std::string out = term.all();
        for (std::size_t i = 0; i < out.size(); ++i)
            ASSERT_LT(static_cast<unsigned char>(out[i]), 0x80) << set.smacs << " at " << i;
        const ansitest::Screen screen = narrowScreenOf(out, 26);
        EXPECT_TRUE(screen.errors.empty()) << screen.errors.front();
        // 2000 glyphs for 2000 cells: a switch of set takes up no cell, and shutdown with
        // unchanged cells draws nothing again.
        EXPECT_EQ(screen.glyphsWritten, 80 * 25);
    }
}

// What the terminal shows, cell by cell: double lines as single ones from the
// line-drawing set, shades as its checkerboard, ASCII stand-ins for the rest.
TEST(TerminalDisplayNarrow, BoxesShadesAndTextCellByCell) {
    // One character for each of the 40 bytes from 0xB3 to 0xDA, in order. Byte 0xC9, a double
    // corner, is at index 22 and shows as the single corner.
    const std::u32string boxes = U"│┤┤┤┐┐┤│┐┘┘┘┐└┴┬├─┼├├└┌┴┬├─┼┴┴┬┬└└┌┌┼┼┘┌";
    struct Case {
        uint8_t byte;
        char32_t shown;
    };
    const std::vector<Case> others = {
        {0x00, U' '}, {0x01, U'o'}, {0x07, U'*'}, {0x10, U'>'}, {0x1B, U'<'}, {'A', U'A'},
        {0x7F, U'^'}, {0x80, U'C'}, {0x84, U'a'}, {0x9A, U'U'}, {0x9B, U'c'}, {0xB0, U'▒'},
        {0xB1, U'▒'}, {0xB2, U'▒'}, {0xE1, U'B'}, {0xF8, U'o'}, {0xFE, U'#'}, {0xFF, U' '},
    };
    for (const LineDrawingStrings& set : {XTERM_SET, SCREEN_SET}) {
        FakeTerminal term;
        term.charset = lineDrawingCharset(set);
        TerminalDisplay display(term.output());
        const ScreenCells cells = everyByte();
        display.present(cells, 1, 1, false);
        const ansitest::Screen screen = narrowScreenOf(term.all());
        ASSERT_TRUE(screen.errors.empty()) << screen.errors.front();
        // The inverse of the layout in everyByte; the two formulas must change together.
        const auto shown = [&](int b) { return screen.at(1 + b % 32, 2 + b / 32); };
        for (int b = 0xB3; b <= 0xDA; ++b)
            EXPECT_EQ(shown(b).ch, boxes[static_cast<std::size_t>(b - 0xB3)]) << "byte " << b;
        for (const Case& c : others)
            EXPECT_EQ(shown(c.byte).ch, c.shown) << "byte " << int{c.byte};
        // The colours are the same for every byte, including the reversed blanks: reverse is a
        // flag of its own and does not swap the recorded colours.
        for (int b = 0; b < 256; ++b) {
            EXPECT_EQ(shown(b).fg, ansitest::ansiOfDosColour(14)) << b;
            EXPECT_EQ(shown(b).bg, ansitest::ansiOfDosColour(1)) << b;
        }
        // The blocks: screen's set has a solid block; xterm's has none, so a
        // blank in reverse video fills the cell with the block's colour.
        for (int b = 0xDB; b <= 0xDF; ++b) {
            // With a solid block in the set, the half blocks also show as full ones, so reverse
            // video is not needed.
            if (set.smacs == "\x0e") {
                EXPECT_EQ(shown(b).ch, U'█') << b;
                EXPECT_FALSE(shown(b).reverse) << b;
            } else {
                EXPECT_EQ(shown(b).ch, U' ') << b;
                EXPECT_TRUE(shown(b).reverse) << b;
            }
        }
        // Reverse video must stay with the blocks; a line character right before them and ordinary
        // text are unaffected.
        EXPECT_FALSE(shown(0xDA).reverse);
        EXPECT_FALSE(shown('A').reverse);
    }
}

TEST(TerminalDisplayNarrow, ExactBytesOfAFrameLine) {
    FakeTerminal term;
    term.charset = lineDrawingCharset(XTERM_SET);
    TerminalDisplay display(term.output());
    ScreenCells cells = screenOf(' ', 0x07);
    display.present(cells, 1, 1, false);
    const std::vector<uint8_t> line = {0xC9, 0xCD, 0xB5, 'O', 'K', 0xC6, 0xBB, 0xDB, 0x10};
    for (std::size_t i = 0; i < line.size(); ++i)
        cellAt(cells, 3 + static_cast<int>(i), 4) = {line[i], 0x1F};
    term.writes.clear();
    display.present(cells, 1, 1, false);
    ASSERT_EQ(term.writes.size(), 1u);
    // The set is entered once for each run: "lqu" for the corner, line and junction, then out for
    // "OK", then in for "tk". The block changes colours first, adding 7 for reverse, and only then
    // leaves the set for its blank. The '>' needs the colours sent again to drop the 7, but no
    // switch.
    EXPECT_EQ(term.writes[0],
              "\x1b[4;3H\x1b[0;97;44m\x1b(0lqu\x1b(BOK\x1b(0tk\x1b[0;97;44;7m\x1b(B "
              "\x1b[0;97;44m>");
}

TEST(TerminalDisplayNarrow, SetPreparedOnRepaintAndLeftAfterEveryFrame) {
    FakeTerminal term;
    term.charset = lineDrawingCharset(SCREEN_SET);
    TerminalDisplay display(term.output());
    ScreenCells cells = screenOf(0xC4, 0x07);
    display.present(cells, 1, 1, false);
    const std::string first = term.all();
    // The order matters: colours are reset before the clear, so that the cleared area gets the
    // default background, and the set is prepared and switched off before any cell is drawn.
    EXPECT_EQ(first.rfind("\x1b[?7l\x1b[0m\x1b[H\x1b[2J\x1b(B\x1b)0\x0f", 0), 0u) << first;
    // The last cell is a line character, so the display is still in the line-drawing set when it
    // runs out of cells and has to leave it explicitly. Otherwise text written by anything else
    // would appear as lines.
    EXPECT_EQ(first.back(), '\x0f') << "the frame ends in the normal set";

    cellAt(cells, 5, 5).ch = 0xB3;
    term.writes.clear();
    display.present(cells, 1, 1, false);
    // No colour sequence is sent, because attribute 0x07 is still in force from the frame before.
    EXPECT_EQ(term.all(), "\x1b[5;5H\x0ex\x0f");

    // A resize (or a continue after a stop) prepares the set again.
    term.resizePending = true;
    term.writes.clear();
    display.present(cells, 1, 1, false);
    EXPECT_NE(term.all().find("\x1b[2J\x1b(B\x1b)0\x0f"), std::string::npos);

    display.shutdown(cells);
    // The end string goes in front of the restore bytes, so the terminal is in its normal set
    // before anything else is restored.
    EXPECT_EQ(term.writes.back(), TerminalDisplay::restoreSequence(25, "\x0f"));
    EXPECT_EQ(term.writes.back().rfind("\x0f\x1b[0m", 0), 0u);
}

TEST(TerminalDisplayNarrow, WithoutTerminfoDecSpecialGraphics) {
    FakeTerminal term;
    term.charset = lineDrawingCharset(std::nullopt);
    TerminalDisplay display(term.output());
    ScreenCells cells = screenOf(' ', 0x07);
    cellAt(cells, 1, 1) = {0xC9, 0x07};
    cellAt(cells, 2, 1) = {0xB0, 0x07};
    display.present(cells, 1, 1, false);
    // The corner and the shade are neighbours in the same set and share one switch; the blank
    // after them is ordinary text and comes after the switch back.
    EXPECT_NE(term.all().find("\x1b(0la\x1b(B "), std::string::npos);
    EXPECT_EQ(term.all().find('\x0e'), std::string::npos);
}

}  // namespace
