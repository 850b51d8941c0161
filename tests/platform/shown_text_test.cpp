// The one scrubber every line to a terminal, a cron mail, the log or a
// report goes through: each control byte becomes one '?', nothing else moves.
#include "platform/shown_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ShownText, EachControlByteBecomesOneQuestionMark) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"plain AREA\\NAME", "plain AREA\\NAME"},
        {"line\r\nforged", "line??forged"},
        {"\x1b[2Jcleared", "?[2Jcleared"},
        {std::string("nul\0in", 6), "nul?in"},
        {"del\x7f", "del?"},
        {"\x1f\x20\x7e", "? ~"},
        // Code page 437 glyphs and UTF-8 stay for the caller to show.
        {"\x80\xcd\x10\xff", "\x80\xcd?\xff"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::shownText(c.in), c.out) << c.in;
}

}  // namespace
