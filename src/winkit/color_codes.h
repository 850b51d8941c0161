// The kit's colour codes ("//" and a letter) and attribute rules, shared by the
// direct text and the window-object text output.
#pragma once

#include <cstdint>

// The colour number of a colour-code letter, or -1 when the letter is not one.
int colorCodeValue(char letter);
// True when text[0..2] is "//" followed by a colour letter.
bool isColorCode(const char* text);
// The new attribute of a written cell from its old one, foreground f and
// background b, either of which may be KEEP_COLOR (-1).
uint8_t applyColorRule(uint8_t oldAttr, int f, int b);
