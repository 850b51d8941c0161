#include "winkit/color_codes.h"

#include <gtest/gtest.h>

#include <string>

#include "winkit/direct_text.h"

namespace {

TEST(ColorCodeValue, EveryLetterOfTheTable) {
    const std::string letters = "kbgcrmnwKBGCRMYW";
    for (int colour = 0; colour < 16; ++colour) {
        EXPECT_EQ(colorCodeValue(letters[colour]), colour) << letters[colour];
    }
}

TEST(ColorCodeValue, EveryOtherCharacterIsNoCode) {
    const std::string letters = "kbgcrmnwKBGCRMYW";
    for (int c = 0; c < 256; ++c) {
        const char letter = static_cast<char>(c);
        if (letters.find(letter) != std::string::npos)
            continue;
        EXPECT_EQ(colorCodeValue(letter), -1) << "character " << c;
    }
    // The look-alikes that are easy to get wrong.
    EXPECT_EQ(colorCodeValue('y'), -1);
    EXPECT_EQ(colorCodeValue('N'), -1);
    EXPECT_EQ(colorCodeValue('\0'), -1);
}

TEST(IsColorCode, NeedsTwoSlashesAndATableLetter) {
    EXPECT_TRUE(isColorCode("//Y"));
    EXPECT_TRUE(isColorCode("//kmore"));
    EXPECT_FALSE(isColorCode("//y"));
    EXPECT_FALSE(isColorCode("//7"));
    EXPECT_FALSE(isColorCode("// "));
    EXPECT_FALSE(isColorCode("/Y"));
    EXPECT_FALSE(isColorCode("//"));
    EXPECT_FALSE(isColorCode("/"));
    EXPECT_FALSE(isColorCode(""));
    const char* threeSlashes = "///Y";
    EXPECT_FALSE(isColorCode(threeSlashes));
    EXPECT_TRUE(isColorCode(threeSlashes + 1));
}

struct RuleCase {
    uint8_t oldAttr;
    int f;
    int b;
    uint8_t expected;
};

TEST(ApplyColorRule, TheFourRows) {
    const RuleCase cases[] = {
        // Both kept: the cell's attribute stays, blink included.
        {0xA9, KEEP_COLOR, KEEP_COLOR, 0xA9},
        {0x00, KEEP_COLOR, KEEP_COLOR, 0x00},
        // Foreground kept, background given: blink is cleared.
        {0xA9, KEEP_COLOR, 4, 0x49},
        {0x1F, KEEP_COLOR, 0, 0x0F},
        // Background kept, foreground given: background and blink stay.
        {0xA9, 14, KEEP_COLOR, 0xAE},
        {0x7F, 0, KEEP_COLOR, 0x70},
        // Both given.
        {0xA9, 15, 4, 0x4F},
        {0xFF, 0, 0, 0x00},
        // Only the low three bits of a background count.
        {0x00, 15, 12, 0x4F},
        {0xA9, KEEP_COLOR, 12, 0x49},
        {0x00, 7, 15, 0x77},
    };
    for (const RuleCase& c : cases) {
        EXPECT_EQ(applyColorRule(c.oldAttr, c.f, c.b), c.expected)
            << "old " << int(c.oldAttr) << " f " << c.f << " b " << c.b;
    }
}

}  // namespace
