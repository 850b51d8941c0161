// UTF-8 encoding of CP437 glyphs.
#include "platform/cp437.h"

namespace platform {

// The code point's range picks the shortest form; bytes are then appended lead first, each later
// one carrying six bits.
void appendUtf8(std::string& out, char32_t codePoint) {
    const auto cp = static_cast<uint32_t>(codePoint);
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        // U+2500, the horizontal line, becomes E2 94 80.
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string cp437ToUtf8(std::string_view bytes) {
    std::string out;
    // Three bytes per glyph is the most needed, as every CP437_GLYPHS entry lies below 0x10000, so
    // the loop never reallocates.
    out.reserve(bytes.size() * 3);
    for (const char c : bytes)
        appendCp437Glyph(out, static_cast<uint8_t>(c));
    return out;
}

}  // namespace platform
