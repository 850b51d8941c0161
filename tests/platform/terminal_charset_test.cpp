// The terminal's character set: the locale decides between UTF-8 and the
// terminal's own line-drawing set, terminfo's strings are taken only where
// they are safe, and every CP437 glyph has a glyph below 0x80.
#include "platform/posix/terminal_charset.h"

#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <string>
#include <vector>

#include "file_test_helpers.h"
#include "platform/cp437_ascii.h"

using namespace platform;
using filetest::ScopedEnv;

namespace {

// The name must match whole, in either case and with or without the hyphen: "utf8" passes, but
// "UTF-16" and the empty name do not count as UTF-8.
TEST(TerminalCharset, CodesetNames) {
    struct Case {
        const char* codeset;
        bool utf8;
    };
    const std::vector<Case> cases = {
        {"UTF-8", true},        {"utf-8", true},           {"UTF8", true},
        {"utf8", true},         {"ANSI_X3.4-1968", false}, {"ISO-8859-1", false},
        {"ISO-8859-15", false}, {"KOI8-R", false},         {"", false},
        {"UTF-16", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(codesetIsUtf8(c.codeset), c.utf8) << c.codeset;
}

bool canLoad(const char* locale) {
    // A null locale only queries. The name is copied because the next setlocale call may overwrite
    // the buffer that the returned pointer refers to, and the old locale could then not be put
    // back.
    const std::string previous = std::setlocale(LC_CTYPE, nullptr);
    const bool ok = std::setlocale(LC_CTYPE, locale) != nullptr;
    std::setlocale(LC_CTYPE, previous.c_str());
    return ok;
}

// localeUsesUtf8 answers from the environment, so each block sets the variables and lets ScopedEnv
// undo them at its end. The process's own LC_CTYPE is noted first and compared last, because a
// query that left the locale changed would affect later code.
TEST(TerminalCharset, LocaleDecidesAndIsPutBack) {
    if (!canLoad("C.UTF-8"))
        GTEST_SKIP() << "the C.UTF-8 locale is not installed";
    const std::string before = std::setlocale(LC_CTYPE, nullptr);
    {
        ScopedEnv all("LC_ALL", "C.UTF-8");
        EXPECT_TRUE(localeUsesUtf8());
    }
    {
        // LC_ALL outranks LC_CTYPE, which outranks LANG, so the two stronger variables are cleared
        // before LANG can decide.
        ScopedEnv all("LC_ALL", nullptr);
        ScopedEnv ctype("LC_CTYPE", nullptr);
        ScopedEnv lang("LANG", "C.UTF-8");
        EXPECT_TRUE(localeUsesUtf8());
        // This sets the variable a second time in the same scope. Destructors run in reverse
        // order, so this one is undone first and the earlier one then brings back the value from
        // before the test.
        ScopedEnv ctypeC("LC_CTYPE", "C");
        EXPECT_FALSE(localeUsesUtf8()) << "LC_CTYPE before LANG";
    }
    // A locale that cannot be loaded is treated like the C locale: the answer is false, not an
    // error.
    for (const char* plain : {"C", "POSIX", "xx_NO.SUCH-LOCALE"}) {
        ScopedEnv all("LC_ALL", plain);
        EXPECT_FALSE(localeUsesUtf8()) << plain;
    }
    {
        ScopedEnv all("LC_ALL", nullptr);
        ScopedEnv ctype("LC_CTYPE", nullptr);
        ScopedEnv lang("LANG", nullptr);
        EXPECT_FALSE(localeUsesUtf8()) << "nothing set is the C locale";
    }
    EXPECT_EQ(std::setlocale(LC_CTYPE, nullptr), before);
}

TEST(TerminalCharset, NoTerminfoGivesDecSpecialGraphics) {
    // The three inputs are no terminfo at all, an entry with every string empty, and one that can
    // switch the set on but not off. In the last, the pair "lx" would turn 'l' into 'x'. The loop
    // below expects 'l' to stay 'l', so the pairs are dropped together with the incomplete
    // switching strings.
    for (const auto& terminfo : {std::optional<LineDrawingStrings>{},
                                 std::optional<LineDrawingStrings>{LineDrawingStrings{}},
                                 std::optional<LineDrawingStrings>{{"lxqq", "\x1b(0", "", ""}}}) {
        const TerminalCharset set = lineDrawingCharset(terminfo);
        EXPECT_FALSE(set.utf8);
        EXPECT_EQ(set.start, "\x1b(0");
        EXPECT_EQ(set.end, "\x1b(B");
        EXPECT_EQ(set.enable, "");
        for (const char name : std::string("ajklmnqtuvwx"))
            EXPECT_EQ(set.lineChars[static_cast<std::size_t>(name)], name) << name;
        // Zero in lineChars means that the set has no character of that name, and a glyph needing
        // it must be replaced by something else.
        EXPECT_EQ(set.lineChars['0'], 0) << "a VT100 has no solid block";
    }
}

TEST(TerminalCharset, TerminfoStringsAndPairs) {
    // Padding is for the terminal's timing, not its input; pairs may remap.
    const TerminalCharset set = lineDrawingCharset(
        LineDrawingStrings{"q-x|lLa:00", "\x1b(0$<2>", "$<5*/>\x1b(B", "\x1b)0"});
    EXPECT_EQ(set.start, "\x1b(0");
    EXPECT_EQ(set.end, "\x1b(B");
    EXPECT_EQ(set.enable, "\x1b)0");
    EXPECT_EQ(set.lineChars['q'], '-');
    EXPECT_EQ(set.lineChars['x'], '|');
    EXPECT_EQ(set.lineChars['l'], 'L');
    EXPECT_EQ(set.lineChars['0'], '0');
    EXPECT_EQ(set.lineChars['k'], 0) << "not in the pairs: not in the set";

    // Switching strings but no pairs: the VT100's characters.
    const TerminalCharset vt = lineDrawingCharset(LineDrawingStrings{"", "\x0e", "\x0f", ""});
    EXPECT_EQ(vt.start, "\x0e");
    EXPECT_EQ(vt.lineChars['k'], 'k');
}

// Several PC-console entries map the line names to CP437 bytes; on a
// terminal that is not in UTF-8 those are the bytes that must never go out.
TEST(TerminalCharset, EightBitStringsAndPairsAreNotUsed) {
    // Each pair is judged alone: '0', 'a' and 'q' lead to bytes above 0x7F and are dropped, while
    // "xx" stays usable. The literal is split after \xdb because the following 'a' is a hex digit
    // and would be read as part of the escape.
    const TerminalCharset pairs =
        lineDrawingCharset(LineDrawingStrings{"0\xdb"
                                              "a\xb1q\xc4xx",
                                              "\x1b[11m", "\x1b[10m", ""});
    EXPECT_EQ(pairs.start, "\x1b[11m");
    EXPECT_EQ(pairs.lineChars['0'], 0);
    EXPECT_EQ(pairs.lineChars['a'], 0);
    EXPECT_EQ(pairs.lineChars['q'], 0);
    EXPECT_EQ(pairs.lineChars['x'], 'x');

    // One eight-bit byte in either switching string rejects both, since a start from one source
    // and an end from another might not match. The first case shows it in the start string, the
    // second in the end string.
    for (const LineDrawingStrings& strings :
         {LineDrawingStrings{"qq",
                             "\x9b"
                             "11m",
                             "\x1b(B", ""},
          LineDrawingStrings{"qq", "\x1b(0", "\x1b(B\x8f", ""}}) {
        const TerminalCharset set = lineDrawingCharset(strings);
        EXPECT_EQ(set.start, "\x1b(0");
        EXPECT_EQ(set.end, "\x1b(B");
    }
    // The enable string is checked as well, and one eight-bit byte, here the last, empties all of
    // it.
    const TerminalCharset badEnable =
        lineDrawingCharset(LineDrawingStrings{"qq", "\x0e", "\x0f", "\x1b)0\x9a"});
    EXPECT_EQ(badEnable.enable, "");
}

TEST(TerminalCharset, EveryGlyphIsOnePrintableByteOrALineCharacter) {
    // The sets cover the VT100 default, a set whose only pair names no line character, and one
    // that also has the solid block.
    const std::vector<TerminalCharset> sets = {
        lineDrawingCharset(std::nullopt),
        lineDrawingCharset(LineDrawingStrings{"``", "\x1b(0", "\x1b(B", ""}),
        lineDrawingCharset(LineDrawingStrings{"00aaqqxxllkkmmjjttuuvvwwnn", "\x0e", "\x0f", ""}),
    };
    for (const TerminalCharset& set : sets) {
        for (int b = 0; b < 256; ++b) {
            const NarrowGlyph g = narrowGlyph(set, static_cast<uint8_t>(b));
            EXPECT_TRUE(g.ch >= 0x20 && g.ch <= 0x7E) << "byte " << b;
            // The check runs one way only: a glyph flagged as line drawing must come from a byte
            // with a line-drawing name. A byte with such a name may still be unflagged when the
            // set lacks that character.
            if (g.lineDrawing) {
                EXPECT_NE(cp437LineDrawingName(static_cast<uint8_t>(b)), 0) << "byte " << b;
            }
            // Printable ASCII passes through unchanged in every set, never switched to line
            // drawing or reversed.
            if (b >= 0x20 && b <= 0x7E) {
                EXPECT_EQ(g.ch, static_cast<char>(b));
                EXPECT_FALSE(g.lineDrawing || g.reverse);
            }
        }
    }
}

TEST(TerminalCharset, LinesFallBackToAsciiWhereTheSetHasNone) {
    const TerminalCharset bare =
        lineDrawingCharset(LineDrawingStrings{"``", "\x1b(0", "\x1b(B", ""});
    struct Case {
        uint8_t byte;
        char ch;
        bool reverse;
    };
    // Single and double horizontals stay distinct as '-' and '=', but both verticals become '|'.
    // The full block 0xDB and the half block 0xDF both become a reversed blank, which fills the
    // whole cell with the foreground colour.
    const std::vector<Case> cases = {
        {0xC4, '-', false}, {0xCD, '=', false}, {0xB3, '|', false}, {0xBA, '|', false},
        {0xC9, '+', false}, {0xC5, '+', false}, {0xB0, ':', false}, {0xB2, '#', false},
        {0xDB, ' ', true},  {0xDF, ' ', true},  {0x10, '>', false}, {0x1A, '>', false},
        {0x9C, 'L', false}, {0xE3, 'p', false},
    };
    for (const Case& c : cases) {
        const NarrowGlyph g = narrowGlyph(bare, c.byte);
        EXPECT_EQ(g.ch, c.ch) << "byte " << int{c.byte};
        EXPECT_EQ(g.reverse, c.reverse) << "byte " << int{c.byte};
        EXPECT_FALSE(g.lineDrawing) << "byte " << int{c.byte};
    }
}

// A default-constructed charset already means UTF-8, and UTF-8 needs no switching strings because
// every glyph has its own code there.
TEST(TerminalCharset, Utf8IsTheDefault) {
    EXPECT_TRUE(TerminalCharset{}.utf8);
    EXPECT_TRUE(utf8Charset().utf8);
    EXPECT_TRUE(utf8Charset().start.empty() && utf8Charset().end.empty());
}

}  // namespace
