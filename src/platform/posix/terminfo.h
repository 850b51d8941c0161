// The function-key and line-drawing strings of the current terminal, read
// straight from its compiled terminfo entry. Anything missing or malformed
// gives no strings: the key decoder then knows only the common sequences, and
// the display falls back to DEC special graphics.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform {

struct FunctionKeyStrings {
    std::string kf1, kf2, kf3;  // empty when the entry has none
};

// The alternate character set as the entry spells it, each string empty when
// the entry has none: acsc (pairs of a VT100 line-drawing name and the
// character the terminal wants for it), smacs and rmacs (switch the set on
// and off), enacs (prepares the set, once).
struct LineDrawingStrings {
    std::string acsc, smacs, rmacs, enacs;
};

// Parses one compiled entry (the legacy 16-bit format or the 32-bit number
// format). Nothing when it is not a well-formed entry.
std::optional<FunctionKeyStrings> parseTerminfoEntry(std::span<const uint8_t> entry);
std::optional<LineDrawingStrings> parseLineDrawingStrings(std::span<const uint8_t> entry);

// The directories searched, in order: $TERMINFO, ~/.terminfo, $TERMINFO_DIRS,
// then the system directories.
std::vector<std::string> terminfoSearchDirs();

// The entry file for a terminal name in the first directory that has it,
// under either the letter or the hex subdirectory layout.
std::optional<std::string> findTerminfoFile(const std::string& termName,
                                            const std::vector<std::string>& dirs);

// All of the above for $TERM: empty key strings on any failure, and no
// line-drawing strings when there is no readable, well-formed entry.
FunctionKeyStrings loadFunctionKeyStrings();
std::optional<LineDrawingStrings> loadLineDrawingStrings();

}  // namespace platform
