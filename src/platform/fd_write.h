// Writing a whole byte string to a descriptor.
#pragma once

#include <string_view>

namespace platform {

// Writes all of `bytes`, retrying after signals and short writes. False when
// the descriptor refuses (closed pipe, hung-up terminal).
bool writeAll(int fd, std::string_view bytes);

}  // namespace platform
