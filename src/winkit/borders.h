// The frame characters both kinds of window draw, in code page 437.
#pragma once

#include <cstdint>

#include "winkit/screen_window.h"

inline constexpr uint8_t FULL_BLOCK = 219;

struct Border {
    uint8_t topLeft, horizontal, topRight, vertical, bottomLeft, bottomRight;
};

// Any frame type but single and double draws a blank border.
constexpr Border borderFor(int frameType) {
    switch (frameType) {
        case FRAME_SINGLE:
            return {218, 196, 191, 179, 192, 217};
        case FRAME_DOUBLE:
            return {201, 205, 187, 186, 200, 188};
        default:
            return {' ', ' ', ' ', ' ', ' ', ' '};
    }
}
