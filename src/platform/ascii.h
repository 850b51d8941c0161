// Upper case as DOS folds names and search texts: only the letters a to z
// change. Bytes above 0x7F are code page 437 glyphs and keep their value,
// whatever the host's locale says about them.
#pragma once

namespace platform {

inline bool isAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

inline char foldAsciiUpper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// In place, up to the terminating NUL.
inline void foldAsciiUpper(char* text) {
    for (; *text != '\0'; ++text)
        *text = foldAsciiUpper(*text);
}

}  // namespace platform
