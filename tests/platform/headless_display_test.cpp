// The headless display: silent while running, the final screen as 25 plain
// UTF-8 lines at shutdown.
#include "platform/headless_display.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/cp437.h"

using namespace platform;

namespace {

// Every line must be closed by its own line end: "a\n\nb\n" gives "a", "" and "b". Unclosed text
// at the end is not returned as a line but fails the check after the loop, so a missing final line
// end cannot pass unseen.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
        lines.push_back(text.substr(start, nl - start));
    }
    EXPECT_EQ(start, text.size()) << "text after the last line end";
    return lines;
}

// ASSERT_FALSE returns from this helper only, so the first bad byte is reported and the calling
// test carries on with its other checks.
void expectNoControlBytesButLineEnds(const std::string& text) {
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u == '\n')
            continue;
        ASSERT_FALSE(u < 0x20 || u == 0x7F) << "byte " << int{u};
    }
}

TEST(HeadlessDisplay, NothingBeforeShutdownThenTheScreenOnce) {
    std::vector<std::string> writes;
    // Each call of the sink becomes one entry, so the test can count writes as well as read them.
    // The view is copied into a string because it owns no bytes.
    HeadlessDisplay display([&](std::string_view b) { writes.emplace_back(b); });
    ScreenCells cells;
    cells.fill({' ', 0x1F});
    display.present(cells, 1, 1, true);
    display.bell();
    display.toneStart(400);
    display.toneStop();
    EXPECT_TRUE(writes.empty());

    const char* title = "\xC9\xCD\xCD\xBB CULLWARD";
    for (int i = 0; title[i] != '\0'; ++i)
        cells[2 + i] = {uint8_t(title[i]), 0x1E};
    display.shutdown(cells);
    // The second call must add nothing, which the count of one write below proves.
    display.shutdown(cells);
    ASSERT_EQ(writes.size(), 1u);
    const std::vector<std::string> lines = splitLines(writes[0]);
    ASSERT_EQ(lines.size(), 25u);
    EXPECT_EQ(lines[0], "  ╔══╗ CULLWARD");
    for (std::size_t i = 1; i < lines.size(); ++i)
        EXPECT_EQ(lines[i], "") << i;
}

TEST(HeadlessDisplay, HostileBytesAndTrailingBlanks) {
    ScreenCells cells;
    cells.fill({' ', 0x07});
    // These cells include an escape sequence, a bell and line ends; in the output they may appear
    // only as glyphs. The 0x00 before 'x' stays as a space because a visible glyph follows it.
    const std::vector<uint8_t> row0 = {0x1B, '[',  '2',  'J',  0x07, 0x9B,
                                       0x0D, 0x0A, 0x08, 0x00, 'x'};
    for (std::size_t i = 0; i < row0.size(); ++i)
        cells[i] = {row0[i], 0x07};
    cells[SCREEN_WIDTH + 5] = {0x00, 0x07};       // NUL shows blank: trimmed like a space
    cells[2 * SCREEN_WIDTH + 79] = {0xFF, 0x07};  // no-break space is a glyph: kept
    cells[3 * SCREEN_WIDTH + 0] = {0xB3, 0x07};
    cells[3 * SCREEN_WIDTH + 79] = {0xB3, 0x07};  // the last column

    const std::string text = HeadlessDisplay::screenText(cells);
    expectNoControlBytesButLineEnds(text);
    const std::vector<std::string> lines = splitLines(text);
    ASSERT_EQ(lines.size(), 25u);
    EXPECT_EQ(lines[0], "←[2J•¢♪◙◘ x");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], std::string(79, ' ') + "\xC2\xA0");
    EXPECT_EQ(lines[3], "│" + std::string(78, ' ') + "│");
}

TEST(HeadlessDisplay, EveryByteOnScreen) {
    ScreenCells cells;
    cells.fill({' ', 0x07});
    // The 256 bytes fill rows 0 to 2 and the first 16 cells of row 3, which hold 240 to 255. No
    // row's last used byte shows as a plain space, so the expected text needs no trimming.
    for (int b = 0; b < 256; ++b)
        cells[static_cast<std::size_t>(b)] = {uint8_t(b), 0x07};
    const std::string text = HeadlessDisplay::screenText(cells);
    expectNoControlBytesButLineEnds(text);
    const std::vector<std::string> lines = splitLines(text);
    ASSERT_EQ(lines.size(), 25u);
    for (int row = 0; row < 4; ++row) {
        std::string expected;
        for (int b = row * 80; b < row * 80 + 80 && b < 256; ++b) {
            appendCp437Glyph(expected, uint8_t(b));
        }
        EXPECT_EQ(lines[static_cast<std::size_t>(row)], expected) << row;
    }
}

}  // namespace

namespace {

// The low four bits of the attribute are the foreground, bits 4 to 6 the background and bit 7 the
// blink. 0x44 is therefore 4 on 4 and vanishes, while 0x40 is 0 on 4 and stays.
TEST(HeadlessDisplay, GlyphsInTheirOwnBackgroundColourAreBlank) {
    ScreenCells cells;
    cells.fill({' ', 0x07});
    cells[0] = {0xDB, 0x00};  // black block on black: the eraser's shadow
    cells[1] = {0xDB, 0x44};  // red on red
    cells[2] = {0xDB, 0x40};  // black block on red: the alert's shadow, visible
    cells[3] = {'x', 0x8C};   // blinking light red on black, visible
    cells[4] = {'y', 0x0C};
    const std::vector<std::string> lines = splitLines(HeadlessDisplay::screenText(cells));
    ASSERT_EQ(lines.size(), 25u);
    // The two hidden blocks still hold their columns as spaces, since only blanks at the end of a
    // line are trimmed.
    EXPECT_EQ(lines[0], "  █xy");
}

}  // namespace
