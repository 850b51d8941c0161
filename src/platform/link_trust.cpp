// The refusal of a link nobody trusted made: its line, said at exit and given
// as the reason of the failed open, the same on every system.
#include "platform/link_trust.h"

#include <cerrno>
#include <cstring>

#include "platform/exit_notes.h"

namespace platform {
namespace {

std::string gLastRefusal;

// The host path goes to a terminal or a cron mail: no control bytes.
std::string printable(std::string_view text) {
    std::string shown(text);
    for (char& c : shown) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            c = '?';
    }
    return shown;
}

}  // namespace

std::string lastLinkRefusal() {
    return gLastRefusal;
}

void clearLinkRefusals() {
    gLastRefusal.clear();
}

namespace detail {

std::string linkRefusalText(std::string_view linkName, std::string_view owner,
                            std::string_view fix) {
    std::string text = printable(linkName);
    text += ": link owned by ";
    text += printable(owner);
    text += " not followed; if it is yours: ";
    text += printable(fix);
    return text;
}

void refuseLink(const std::string& hostPath, std::string_view owner, std::string_view fix) {
    gLastRefusal = linkRefusalText(dosNameOfHostPath(hostPath), owner, fix);
    addExitNote("cullward: " + gLastRefusal);
    errno = LINK_REFUSED;
}

}  // namespace detail
}  // namespace platform
