// Choosing and applying the terminal's character set.
#include "platform/posix/terminal_charset.h"

#include <langinfo.h>
#include <strings.h>

#include <clocale>

#include "platform/cp437_ascii.h"

namespace platform {
namespace {

// Both sequences redefine the G0 set, which is already in use, so this pair needs no enabling
// string first.
constexpr std::string_view DEC_GRAPHICS_ON = "\x1b(0";
constexpr std::string_view DEC_GRAPHICS_OFF = "\x1b(B";
// The VT100's own line-drawing characters, each sent as itself.
constexpr std::string_view VT100_NAMES = "`afgjklmnopqrstuvwxyz{|}~";

// A terminfo string with its padding ($<5>, $<2*/>) taken out, as the
// terminal must not see it; nothing when a byte is NUL or 0x80 and above.
std::optional<std::string> usableString(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == 0 || c >= 0x80)
            return std::nullopt;
        // A "$<" with no closing '>' is no padding and is kept as text. "\x1b(0$<5>" comes out as
        // "\x1b(0".
        if (c == '$' && i + 1 < text.size() && text[i + 1] == '<') {
            const std::size_t close = text.find('>', i + 2);
            if (close != std::string_view::npos) {
                // Leaves i on the '>', which the loop's own ++i then steps over.
                i = close;
                continue;
            }
        }
        out.push_back(static_cast<char>(c));
    }
    return out;
}

// Also the bounds check for lineChars: a byte of 0x80 or above fails here whether char is signed
// or not.
bool isPrintableAscii(char c) {
    return c >= 0x20 && c <= 0x7E;
}

// acsc is a run of name and value pairs: "q-x|" makes 'q' send '-' and 'x' send '|'. An odd last
// byte is dropped, and a repeated name takes its last value.
void addPairs(std::string_view acsc, std::array<char, 128>& lineChars) {
    for (std::size_t i = 0; i + 1 < acsc.size(); i += 2) {
        const char name = acsc[i], value = acsc[i + 1];
        if (isPrintableAscii(name) && isPrintableAscii(value))
            lineChars[static_cast<std::size_t>(name)] = value;
    }
}

void addVt100Names(std::array<char, 128>& lineChars) {
    for (const char name : VT100_NAMES)
        lineChars[static_cast<std::size_t>(name)] = name;
}

TerminalCharset decSpecialGraphics() {
    TerminalCharset set;
    set.utf8 = false;
    set.start = DEC_GRAPHICS_ON;
    set.end = DEC_GRAPHICS_OFF;
    addVt100Names(set.lineChars);
    return set;
}

}  // namespace

TerminalCharset utf8Charset() {
    return TerminalCharset{};
}

TerminalCharset lineDrawingCharset(const std::optional<LineDrawingStrings>& terminfo) {
    if (!terminfo)
        return decSpecialGraphics();
    const auto start = usableString(terminfo->smacs);
    const auto end = usableString(terminfo->rmacs);
    // Both or neither: a set that is entered but cannot be left would garble all the text after
    // it.
    if (!start || !end || start->empty() || end->empty())
        return decSpecialGraphics();
    TerminalCharset set;
    set.utf8 = false;
    set.start = *start;
    set.end = *end;
    // Optional, so an unusable string here is just left out and does not force the DEC fallback.
    set.enable = usableString(terminfo->enacs).value_or("");
    // An entry that switches sets but names no characters has the VT100's.
    if (terminfo->acsc.empty()) {
        addVt100Names(set.lineChars);
    } else {
        // Names the entry leaves out stay 0, and narrowGlyph then finds them another form.
        addPairs(terminfo->acsc, set.lineChars);
    }
    return set;
}

bool codesetIsUtf8(std::string_view codeset) {
    // strcasecmp needs a terminating NUL, which a string_view does not promise.
    const std::string name(codeset);
    return strcasecmp(name.c_str(), "UTF-8") == 0 || strcasecmp(name.c_str(), "UTF8") == 0;
}

bool localeUsesUtf8() {
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    // Copied, because the next setlocale call may overwrite the string that current points to.
    const std::string previous = current != nullptr ? current : "C";
    bool utf8 = false;
    if (std::setlocale(LC_CTYPE, "") != nullptr) {
        const char* codeset = nl_langinfo(CODESET);
        // Judged before the locale is put back, since that call may change what codeset points to.
        utf8 = codeset != nullptr && codesetIsUtf8(codeset);
    }
    std::setlocale(LC_CTYPE, previous.c_str());
    return utf8;
}

TerminalCharset charsetOfTerminal() {
    if (localeUsesUtf8())
        return utf8Charset();
    return lineDrawingCharset(loadLineDrawingStrings());
}

NarrowGlyph narrowGlyph(const TerminalCharset& charset, uint8_t cp437) {
    const char name = cp437LineDrawingName(cp437);
    if (name != 0) {
        const char drawn = charset.lineChars[static_cast<std::size_t>(name)];
        if (drawn != 0)
            return {drawn, true, false};
        // '0' is not among VT100_NAMES, so with the DEC set it ends here; only an acsc that pairs
        // '0' draws it as a character.
        if (name == '0')
            return {' ', false, true};
    }
    return {cp437AsciiStandIn(cp437), false, false};
}

}  // namespace platform
