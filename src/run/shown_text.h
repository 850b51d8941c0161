// Text from callers or from files the sysop edits, made safe for one line of
// a terminal or a report: every control byte (below 0x20, and 0x7F) shown as
// '?', so a line never turns into two or into an escape sequence.
#pragma once

#include <string>
#include <string_view>

inline std::string shownText(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            c = '?';
    }
    return out;
}
