// Links on the way to a file. The tree is often owned by the BBS's own
// account while root runs the night: a link that account planted (a
// directory, a message-text folder, the log's folder pointing elsewhere)
// would have root read and write outside the tree. So a link is followed
// only when root (or SYSTEM and the Administrators on Windows) or the account
// the program runs as owns it: those could do nothing through it they could
// not do themselves. Any other is refused as a name that cannot be opened.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The errno of an open refused for such a link; no system error has it.
inline constexpr int LINK_REFUSED = 0x4C4E4B;

// openErrorText (files.h) gives, for LINK_REFUSED, the last link refused,
// its owner and how to mend it.

// The line the last refusal said ("" when none since the start or the last
// clear), without "cullward: ": for tests.
std::string lastLinkRefusal();
void clearLinkRefusals();

namespace detail {

// Who owns a link, as the policy sees it.
enum class LinkOwner { Trusted, Other };

// "C:\BBS\AREA1\GTMSGS: link owned by bbs (uid 1001) not followed; if it is
// yours: chown -h root /srv/bbs/AREA1/GTMSGS".
std::string linkRefusalText(std::string_view linkName, std::string_view owner,
                            std::string_view fix);

// Notes the refusal of the link at hostPath (a line at exit, the text that
// openErrorText gives) and sets errno to LINK_REFUSED. `owner` names the owner
// as a line shows it, `fix` is the command that mends it.
void refuseLink(const std::string& hostPath, std::string_view owner, std::string_view fix);

// The DOS name of a host path under a mapped drive ("C:\BBS\AREA1"), or the
// host path itself when no mapping holds it: each system's name layer.
std::string dosNameOfHostPath(const std::string& hostPath);

}  // namespace detail
}  // namespace platform
