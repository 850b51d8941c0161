// What DOS text mode makes of file bytes, for the file-based targets.
#pragma once

#include <string>
#include <string_view>

namespace fuzzsupport {

// The characters a text-mode read gives: every CR dropped, input ends at Ctrl-Z.
std::string textModeRead(std::string_view bytes);
// The bytes a text-mode write of text puts in the file: each LF as CR LF.
std::string textModeWrite(std::string_view text);

}  // namespace fuzzsupport
