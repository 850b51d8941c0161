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
            const Cell& cell = cells[static_cast<std::size_t>(row * SCREEN_WIDTH + col)];
            // A glyph drawn in its own background colour (the black shadow
            // that erases the report window) shows nothing on a screen; as
            // text it would be a column of blocks in every cron mail.
            const bool invisible = (cell.attr & 0x0F) == ((cell.attr >> 4) & 0x07);
            const uint8_t ch = invisible ? ' ' : cell.ch;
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
