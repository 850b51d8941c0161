// The CP437 glyph table and its UTF-8 form.
#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace platform;

namespace {

// Decodes one UTF-8 sequence; -1 when malformed or not the shortest form.
long decodeUtf8(const std::string& s) {
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    // An empty string gets past this line: its terminating NUL is read as the lead byte, matches
    // no pattern below and gives -1.
    if (s.size() == 1 && b(0) < 0x80)
        return b(0);
    std::size_t extra = 0;
    long cp = 0;
    if ((b(0) & 0xE0) == 0xC0) {
        extra = 1;
        cp = b(0) & 0x1F;
    } else if ((b(0) & 0xF0) == 0xE0) {
        extra = 2;
        cp = b(0) & 0x0F;
    } else {
        return -1;
    }
    if (s.size() != extra + 1)
        return -1;
    // Each continuation byte adds six bits. For "│", E2 94 82, cp goes from 0x2 to 0x94 to 0x2502.
    for (std::size_t i = 1; i <= extra; ++i) {
        if ((b(i) & 0xC0) != 0x80)
            return -1;
        cp = cp << 6 | (b(i) & 0x3F);
    }
    // C1 81 would decode to 0x41, which fits in one byte, so the longer spelling is refused.
    if ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800))
        return -1;
    return cp;
}

TEST(Cp437, SpotChecks) {
    struct Case {
        uint8_t byte;
        const char* utf8;
    };
    const std::vector<Case> cases = {
        {0x00, " "}, {0x01, "☺"}, {0x07, "•"}, {0x10, "►"}, {0x1B, "←"},
        {0x41, "A"}, {0x7F, "⌂"}, {0x80, "Ç"}, {0x84, "ä"}, {0x9B, "¢"},
        {0xB0, "░"}, {0xB3, "│"}, {0xC4, "─"}, {0xC9, "╔"}, {0xCD, "═"},
        {0xDB, "█"}, {0xE1, "ß"}, {0xE6, "µ"}, {0xFE, "■"}, {0xFF, "\xC2\xA0"},
    };
    for (const Case& c : cases) {
        std::string out;
        appendCp437Glyph(out, c.byte);
        // The cast makes a failure print the byte as a number, not as a raw character.
        EXPECT_EQ(out, c.utf8) << "byte " << int{c.byte};
    }
}

TEST(Cp437, EveryGlyphIsPrintableUtf8) {
    for (int byte = 0; byte < 256; ++byte) {
        std::string out;
        appendCp437Glyph(out, static_cast<uint8_t>(byte));
        for (const char c : out) {
            const auto u = static_cast<unsigned char>(c);
            EXPECT_FALSE(u < 0x20 || u == 0x7F) << "byte " << byte;
        }
        const long cp = decodeUtf8(out);
        // A malformed glyph also fails here, because -1 equals no table entry.
        EXPECT_EQ(cp, static_cast<long>(CP437_GLYPHS[byte])) << "byte " << byte;
        // C1 controls are encoded as C2 80 to C2 9F, so the byte test above cannot catch them; the
        // decoded code point can.
        EXPECT_FALSE(cp >= 0x80 && cp <= 0x9F) << "C1 control for byte " << byte;
    }
}

TEST(Cp437, GlyphsAreDistinctExceptTheTwoBlanks) {
    std::set<char32_t> seen;
    // Starting at 1 leaves out one of the two blanks, so 255 different glyphs must remain.
    for (int byte = 1; byte < 256; ++byte)
        seen.insert(CP437_GLYPHS[byte]);
    EXPECT_EQ(seen.size(), 255u);  // 0x00 and 0x20 both show as a space
    EXPECT_EQ(CP437_GLYPHS[0x00], U' ');
}

TEST(Cp437, WholeStrings) {
    EXPECT_EQ(cp437ToUtf8("\xC9\xCD\xBB ok \x10"), "╔═╗ ok ►");
    EXPECT_EQ(cp437ToUtf8(""), "");
}

}  // namespace
