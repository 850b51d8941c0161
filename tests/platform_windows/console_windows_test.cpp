// The console backend's two translations: a key press to its BIOS key word,
// and a model cell to the console's own.
#include <gtest/gtest.h>
#include <windows.h>

#include "platform/console.h"
#include "platform/windows/console_display.h"
#include "platform/windows/console_keys.h"

namespace {

// One key press as the console reports it and the word expected for it. The scan code goes in the
// high byte and the character's CP437 code in the low byte: scan 0x1E with 'a' (0x61) gives
// 0x1E61.
struct KeyCase {
    const char* name;
    WORD scan;
    WCHAR ch;
    // A held modifier changes the high byte of a function key, so F1's 0x3B becomes 0x54 with
    // Shift. NUMLOCK_ON is a state rather than a modifier and must leave F3 at 0x3D00.
    DWORD controlKeys;
    // Zero means the press yields no key, as when Shift or Ctrl goes down alone.
    uint16_t word;
};

class BiosKeyWords : public ::testing::TestWithParam<KeyCase> {};

TEST_P(BiosKeyWords, AreTheScanCodeAndTheCp437Character) {
    const KeyCase& c = GetParam();
    EXPECT_EQ(platform::biosKeyWord(c.scan, c.ch, c.controlKeys), c.word) << c.name;
}

// The "e acute" row shows that the low byte is not the Unicode value: U+00E9 is 0x82 in CP437,
// hence 0x1282.
INSTANTIATE_TEST_SUITE_P(Keys, BiosKeyWords,
                         ::testing::Values(KeyCase{"F1", 0x3B, 0, 0, 0x3B00},
                                           KeyCase{"F2", 0x3C, 0, 0, 0x3C00},
                                           KeyCase{"F3", 0x3D, 0, NUMLOCK_ON, 0x3D00},
                                           KeyCase{"Shift-F1", 0x3B, 0, SHIFT_PRESSED, 0x5400},
                                           KeyCase{"Ctrl-F3", 0x3D, 0, LEFT_CTRL_PRESSED, 0x6000},
                                           KeyCase{"Alt-F2", 0x3C, 0, RIGHT_ALT_PRESSED, 0x6900},
                                           KeyCase{"a", 0x1E, L'a', 0, 0x1E61},
                                           KeyCase{"Esc", 0x01, 0x1B, 0, 0x011B},
                                           KeyCase{"Enter", 0x1C, L'\r', 0, 0x1C0D},
                                           KeyCase{"e acute", 0x12, L'\u00E9', 0, 0x1282},
                                           KeyCase{"Shift alone", 0x2A, 0, SHIFT_PRESSED, 0},
                                           KeyCase{"Ctrl alone", 0x1D, 0, LEFT_CTRL_PRESSED, 0}),
                         [](const ::testing::TestParamInfo<KeyCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so "Shift-F1" becomes "Shift_F1". Row names must still
                             // differ after the replacement.
                             std::string name;
                             for (const char* p = info.param.name; *p != '\0'; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// A cell is given as its character byte, then its attribute. Only the top attribute bit is
// dropped: 0xCE without 0x80 is 0x4E.
TEST(ConsoleCells, ShowEachByteAsItsGlyphAndKeepTheColourBits) {
    const CHAR_INFO frame = platform::consoleCell({0xC9, 0x1F});
    EXPECT_EQ(frame.Char.UnicodeChar, L'\u2554');
    EXPECT_EQ(frame.Attributes, 0x1F);
    // Control bytes are pictures, never controls.
    EXPECT_EQ(platform::consoleCell({0x07, 0x07}).Char.UnicodeChar, L'\u2022');
    EXPECT_EQ(platform::consoleCell({0x1B, 0x07}).Char.UnicodeChar, L'\u2190');
    // Byte 0 has no picture of its own and must come out as a blank, not as a null character.
    EXPECT_EQ(platform::consoleCell({0x00, 0x07}).Char.UnicodeChar, L' ');
    // The blink bit has no console counterpart; the background stays.
    EXPECT_EQ(platform::consoleCell({'A', 0xCE}).Attributes, 0x4E);
}

}  // namespace
