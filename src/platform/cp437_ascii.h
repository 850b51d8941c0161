// Code page 437 on a terminal that is not in UTF-8: which glyphs its
// line-drawing set can draw, and a plain ASCII stand-in for every glyph.
#pragma once

#include <cstdint>

namespace platform {

// The VT100 line-drawing name (the acsc letter) that draws a CP437 glyph:
// lines, corners and tees (double lines as single ones, since no terminal
// line-drawing set has double lines), the shades as the checkerboard, and the
// blocks as the solid block. 0 for every other glyph.
char cp437LineDrawingName(uint8_t byte);

// A printable ASCII character (0x20 to 0x7E) that stands for a CP437 glyph.
char cp437AsciiStandIn(uint8_t byte);

}  // namespace platform
