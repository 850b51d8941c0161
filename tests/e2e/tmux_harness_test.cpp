// The harness's own decoding, so a failing screen test points at the program.
#include "e2e/tmux_harness.h"

#include <gtest/gtest.h>

namespace {

// The third cell takes bright yellow from 93 (6 + 8 = 14) and red from 41 (4), which makes 0x4E.
// The last cell was not in the input and shows the default blank.
TEST(CaptureDecode, ColoursAndGlyphs) {
    const std::string raw =
        "\x1b[31;44mA\x1b[0m\xe2\x95\x94\x1b[93;41mZ\x1b[39;49m\n"
        "second";
    const auto s = e2e::decodeCapture(raw);
    EXPECT_EQ(s.glyph(1, 1), "A");
    EXPECT_EQ(s.attr(1, 1), 0x14);  // red (4) on blue (1)
    EXPECT_EQ(s.glyph(2, 1), "\xe2\x95\x94");
    EXPECT_EQ(s.attr(2, 1), 0x07);
    EXPECT_EQ(s.attr(3, 1), 0x4E);  // yellow on red
    EXPECT_EQ(s.text(2, 1, 6), "second");
    EXPECT_EQ(s.glyph(80, 25), " ");
}

// The same letter q appears twice: between SO and SI it is a line, after SI an ordinary letter.
TEST(CaptureDecode, LineDrawingCellsAndReverseVideo) {
    const std::string raw = "A\x0elqk\x0fq\x1b[7m \x1b[27m\x0ex0\x0f";
    const auto s = e2e::decodeCapture(raw);
    EXPECT_EQ(s.text(1, 1, 9), "A┌─┐q │█ ");
    EXPECT_FALSE(s.rows[0][4].reverse);
    EXPECT_TRUE(s.rows[0][5].reverse);
    EXPECT_FALSE(s.rows[0][6].reverse);
}

TEST(TmuxHarness, SeesWhatAProgramDraws) {
    if (!e2e::tmuxAvailable())
        GTEST_SKIP() << "tmux is not installed; terminal tests skipped";
    // The sleep keeps the pane open, since tmux closes it once its command ends.
    e2e::TmuxSession session("printf '\\033[2J\\033[H\\033[1;37;41mHELLO\\033[0m'; exec sleep 30",
                             "xterm-256color");
    ASSERT_TRUE(session.waitForText("HELLO"));
    const auto s = session.capture();
    EXPECT_EQ(s.text(1, 1, 5), "HELLO");
    EXPECT_EQ(s.attr(1, 1), 0x4F);  // bold white on red
}

}  // namespace
