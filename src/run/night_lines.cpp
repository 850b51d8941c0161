#include "run/night_lines.h"

#include <utility>

#include "platform/cp437.h"
#include "platform/exit_notes.h"
#include "platform/fd_write.h"
#include "platform/shown_text.h"
#include "platform/standard_fds.h"

namespace {

std::string line(std::string_view text) {
    std::string out = "cullward: ";
    for (const char c : text)
        out.push_back(platform::shownByte(c));
    out.push_back('\n');
    return out;
}

}  // namespace

bool sameTerminal(int outFd, int errFd) {
    return platform::sameTerminal(outFd, errFd);
}

// A write to stderr may fail (a closed descriptor, a full disk) without
// ending the run. The summary waits for the exit notes, so that it is the
// last line whatever else is said at exit.
NightLines::NightLines()
    : NightLines(
          !sameTerminal(platform::STANDARD_OUTPUT, platform::STANDARD_ERROR),
          [](std::string_view text) { platform::writeAll(platform::STANDARD_ERROR, text); },
          [](std::string_view text) {
              platform::setClosingNote(text.substr(0, text.size() - 1));
          }) {}

NightLines::NightLines(bool sent, Write write, Write last)
    : sent_(sent), write_(std::move(write)), last_(std::move(last)) {}

void NightLines::say(std::string_view text) const {
    if (sent_ && write_)
        write_(line(text));
}

void NightLines::sayLast(std::string_view text) const {
    if (sent_ && last_)
        last_(line(text));
}

std::string dosText(std::string_view bytes) {
    std::string out;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (platform::isControlByte(byte))
            out.push_back('?');
        else if (byte < 0x80)
            out.push_back(c);
        else
            platform::appendCp437Glyph(out, byte);
    }
    return out;
}
