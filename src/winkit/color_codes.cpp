// Colour codes ("//" and a letter) and the attribute rules of written cells.
#include "winkit/color_codes.h"

#include <string_view>

#include "winkit/direct_text.h"

namespace {

// Position in this string is the colour number: dark colours in lower case,
// their bright twins in upper case. Brown is 'n' and yellow 'Y' only.
constexpr std::string_view kColorLetters = "kbgcrmnwKBGCRMYW";

}  // namespace

int colorCodeValue(char letter) {
    const std::size_t at = kColorLetters.find(letter);
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

bool isColorCode(const char* text) {
    // Tested left to right so a terminator stops the look-ahead.
    return text[0] == '/' && text[1] == '/' && colorCodeValue(text[2]) >= 0;
}

uint8_t applyColorRule(uint8_t oldAttr, int f, int b) {
    const bool keepFore = f == KEEP_COLOR;
    const bool keepBack = b == KEEP_COLOR;
    if (keepFore && keepBack)
        return oldAttr;
    // Only the low three bits of a background count; setting one clears blink.
    if (keepFore)
        return static_cast<uint8_t>((oldAttr & 0x0F) + 16 * (b & 7));
    if (keepBack)
        return static_cast<uint8_t>((oldAttr & 0xF0) + f);
    return static_cast<uint8_t>(f + 16 * (b & 7));
}
