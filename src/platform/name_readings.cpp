// The readings of a DOS name, the last name refused as ambiguous, and how a
// failed open's reason is said.
#include "platform/name_readings.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/cp437.h"
#include "platform/files.h"
#include "platform/link_trust.h"
#include "platform/shown_text.h"

namespace platform {
namespace {

AmbiguousName gAmbiguous;

// The length of the UTF-8 sequence at `at`, 0 when there is none: a lead
// byte with its continuation bytes, neither overlong nor a surrogate nor
// above U+10FFFF.
std::size_t sequenceAt(std::string_view bytes, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<uint8_t>(bytes[i]); };
    const uint8_t lead = byte(at);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    uint32_t cp = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        cp = lead & 0x07;
    } else {
        return 0;
    }
    if (at + length > bytes.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (byte(at + i) & 0x3F);
    }
    const bool overlong = (length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000);
    if (overlong || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
        return 0;
    return length;
}

// A host path as a line on stderr may carry it: UTF-8 text as it stands,
// any other byte (and the C1 control range, which some terminals obey) as
// \xNN, so that no byte of a name becomes a control byte there.
std::string shownHostPath(std::string_view path) {
    std::string out;
    for (std::size_t at = 0; at < path.size();) {
        const std::size_t length = sequenceAt(path, at);
        const auto lead = static_cast<uint8_t>(path[at]);
        const bool c1 = length == 2 && lead == 0xC2 && static_cast<uint8_t>(path[at + 1]) < 0xA0;
        if (length == 0 || c1 || isControlByte(lead)) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", lead);
            out += escaped;
            ++at;
            continue;
        }
        out.append(path.substr(at, length));
        at += length;
    }
    return out;
}

// The last component of a host path as the DOS screen can show it.
std::string lastComponentOnScreen(std::string_view path) {
    const std::size_t slash = path.find_last_of("\\/");
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    std::string out;
    for (std::size_t at = 0; at < name.size();) {
        const std::size_t length = sequenceAt(name, at);
        if (length <= 1) {
            // A byte that is no UTF-8 at all has no glyph either.
            out.push_back(length == 1 ? shownByte(name[at]) : '?');
            ++at;
            continue;
        }
        char32_t cp = static_cast<uint8_t>(name[at]) & (0xFF >> (length + 1));
        for (std::size_t i = 1; i < length; ++i)
            cp = (cp << 6) | (static_cast<uint8_t>(name[at + i]) & 0x3F);
        char shown = '?';
        for (std::size_t byte = 0x80; byte < CP437_GLYPHS.size(); ++byte) {
            if (CP437_GLYPHS[byte] == cp)
                shown = static_cast<char>(byte);
        }
        out.push_back(shown);
        at += length;
    }
    return out;
}

}  // namespace

const AmbiguousName& lastAmbiguousName() {
    return gAmbiguous;
}

std::string openErrorText(int errorNumber) {
    if (errorNumber == LINK_REFUSED) {
        const std::string refusal = lastLinkRefusal();
        return refusal.empty() ? "link not followed" : refusal;
    }
    if (errorNumber == AMBIGUOUS_NAME && !gAmbiguous.first.empty()) {
        return "ambiguous name: both " + shownHostPath(gAmbiguous.first) + " and " +
               shownHostPath(gAmbiguous.second) + " exist";
    }
    return std::strerror(errorNumber);
}

namespace detail {

bool readsTwoWays(std::string_view name) {
    for (const char c : name) {
        if (static_cast<uint8_t>(c) >= 0x80)
            return true;
    }
    return false;
}

// Below 0x80 a name's bytes are ASCII: the screen's pictures for the control
// range belong to the screen, and no DOS name holds them.
std::string codePage437Reading(std::string_view name) {
    std::string out;
    out.reserve(name.size() * 3);
    for (const char c : name) {
        const auto byte = static_cast<uint8_t>(c);
        if (byte < 0x80)
            out.push_back(c);
        else
            appendCp437Glyph(out, byte);
    }
    return out;
}

bool isUtf8(std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t length = sequenceAt(bytes, at);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

void refuseAmbiguousName(std::string first, std::string second) {
    gAmbiguous.firstOnScreen = lastComponentOnScreen(first);
    gAmbiguous.secondOnScreen = lastComponentOnScreen(second);
    gAmbiguous.first = std::move(first);
    gAmbiguous.second = std::move(second);
    errno = AMBIGUOUS_NAME;
}

}  // namespace detail
}  // namespace platform
