/*
 * Converts between file bytes and text as DOS text mode does, one character at a time.
 */
#include "text_model.h"

namespace fuzzsupport {

std::string textModeRead(std::string_view bytes) {
    std::string text;
    for (const char c : bytes) {
        if (c == '\x1a')
            break;
        if (c != '\r')
            text.push_back(c);
    }
    return text;
}

std::string textModeWrite(std::string_view text) {
    std::string bytes;
    for (const char c : text) {
        // A CR already in the text stays, so CR LF is written as CR CR LF.
        if (c == '\n')
            bytes.push_back('\r');
        bytes.push_back(c);
    }
    return bytes;
}

}  // namespace fuzzsupport
