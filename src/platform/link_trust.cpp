// The refusal of a link nobody trusted made: its line, said at exit and given
// as the reason of the failed open, the same on every system.
#include "platform/link_trust.h"

#include <cerrno>
#include <cstring>

#include "platform/exit_notes.h"
#include "platform/shown_text.h"

namespace platform {
namespace {

std::string gLastRefusal;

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
    // The host path goes to a terminal or a cron mail: no control bytes.
    std::string text = shownText(linkName);
    text += ": link owned by ";
    text += shownText(owner);
    text += " not followed; if it is yours: ";
    text += shownText(fix);
    return text;
}

void refuseLink(const std::string& hostPath, std::string_view owner, std::string_view fix) {
    gLastRefusal = linkRefusalText(dosNameOfHostPath(hostPath), owner, fix);
    addExitNote("cullward: " + gLastRefusal);
    errno = LINK_REFUSED;
}

}  // namespace detail
}  // namespace platform
