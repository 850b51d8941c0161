// The two readings of a DOS name's bytes, for the name lookups of both
// systems: what code page 437 says the bytes are, and what the host may have
// been given instead (see resolveDosName).
#pragma once

#include <string>
#include <string_view>

namespace platform::detail {

// Whether the name holds a byte above 0x7F: only such a name reads two ways.
bool readsTwoWays(std::string_view name);
// The name as code page 437 says it is, as UTF-8: ASCII as it stands, each
// byte above 0x7F as its glyph ("\xC3\xA9" is "├⌐").
std::string codePage437Reading(std::string_view name);
// Whether the bytes form UTF-8 text, every sequence in its shortest form.
bool isUtf8(std::string_view bytes);
// Notes a name refused because its readings found two different files, by
// their host paths (the code page 437 reading first), for
// lastAmbiguousName() and openErrorText(), and sets errno to AMBIGUOUS_NAME.
void refuseAmbiguousName(std::string first, std::string second);

}  // namespace platform::detail
