#include "platform/headless_display.h"

#include <utility>

#include "platform/cp437.h"
#include "platform/fd_write.h"

namespace platform {

HeadlessDisplay::HeadlessDisplay(std::function<void(std::string_view)> write)
    : write_(std::move(write)) {}

HeadlessDisplay::HeadlessDisplay(int fd)
    : write_([fd](std::string_view bytes) { writeAll(fd, bytes); }) {}

std::string HeadlessDisplay::screenText(const ScreenCells& cells) {
    std::string text;
    for (int row = 0; row < SCREEN_HEIGHT; ++row) {
        const std::size_t lineStart = text.size();
        std::size_t contentEnd = lineStart;  // just past the last non-blank glyph
        for (int col = 0; col < SCREEN_WIDTH; ++col) {
            const uint8_t ch = cells[static_cast<std::size_t>(row * SCREEN_WIDTH + col)].ch;
            appendCp437Glyph(text, ch);
            if (CP437_GLYPHS[ch] != U' ')
                contentEnd = text.size();
        }
        text.resize(contentEnd);
        text.push_back('\n');
    }
    return text;
}

void HeadlessDisplay::shutdown(const ScreenCells& cells) {
    if (written_)
        return;
    written_ = true;
    if (write_)
        write_(screenText(cells));
}

}  // namespace platform
