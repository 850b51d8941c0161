// What one escape sequence means, apart from any decoder state: the built-in
// knowledge of the xterm/VT100, rxvt/PuTTY and Linux console key sequences.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

enum class SequenceStatus {
    Incomplete,  // a prefix of something longer: wait for more bytes
    Complete,    // the first `length` bytes are one key (`key` 0: a key we ignore)
    Invalid,     // the first `length` bytes are garbage to drop
};

struct SequenceMatch {
    SequenceStatus status;
    std::size_t length;
    uint16_t key;
};

// Classifies bytes that begin with ESC. Bytes after `length` belong to what
// follows and are decoded afresh.
SequenceMatch classifyEscapeSequence(std::string_view bytes);

// A key with an xterm modifier parameter (2 shift, 3 alt, 5 ctrl, ...) as
// the BIOS reports the shifted, Alt or Ctrl form. A modified F1-F3 never
// comes back as plain F1-F3.
uint16_t withModifier(uint16_t key, int modifier);

}  // namespace platform
