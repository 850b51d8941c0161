// Text from callers, from the host's files or from files the sysop edits,
// made safe for one line of a terminal, a cron mail, the log or a report:
// every control byte (below 0x20, and DEL) shown as '?', one byte for one,
// so a line never turns into two or into an escape sequence, and every
// column stays where it was. Bytes above 0x7F are the caller's to show
// (code page 437 glyphs on the screen and in the log).
#pragma once

#include <string>
#include <string_view>

namespace platform {

inline bool isControlByte(unsigned char byte) {
    return byte < 0x20 || byte == 0x7F;
}

inline char shownByte(char c) {
    return isControlByte(static_cast<unsigned char>(c)) ? '?' : c;
}

inline std::string shownText(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = shownByte(c);
    return out;
}

}  // namespace platform
