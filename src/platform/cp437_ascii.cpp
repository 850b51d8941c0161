// CP437 glyphs as VT100 line-drawing names and as plain ASCII.
#include "platform/cp437_ascii.h"

#include <string_view>

namespace platform {
namespace {

// 0xB3 to 0xDA, the single, double and mixed box-drawing glyphs, by the arms
// they have: x vertical, q horizontal, l k m j the corners (top left, top
// right, bottom left, bottom right), t u v w the tees (arm to the right, to
// the left, up, down), n the cross.
constexpr std::string_view BOX_NAMES = "xuuukkuxkjjjkmvwtqnttmlvwtqnvvwwmmllnnjl";
constexpr uint8_t FIRST_BOX = 0xB3;
constexpr uint8_t FIRST_BLOCK = 0xDB;  // up to 0xDF: full, lower, left, right, upper half

// One printable stand-in per byte, sixteen to a line: the pictures of the
// control range by their shape, letters without their accents, the lines as
// - | + and = for the double horizontal, the shades and blocks as : and #.
constexpr std::string_view ASCII_STAND_INS =
    " oo*****#o#*****"
    "><|!PS-|^v><L-^v"
    " !\"#$%&'()*+,-./"
    "0123456789:;<=>?"
    "@ABCDEFGHIJKLMNO"
    "PQRSTUVWXYZ[\\]^_"
    "`abcdefghijklmno"
    "pqrstuvwxyz{|}~^"
    "CueaaaaceeeiiiAA"
    "EaAooouuyOUcLYPf"
    "aiounNao?--//!<>"
    "::#|++++++|+++++"
    "++++-++++++++=++"
    "+++++++++++#####"
    "aBGpEsutOOOd8oen"
    "=+><()/~o..vn2# ";

static_assert(BOX_NAMES.size() == FIRST_BLOCK - FIRST_BOX);
static_assert(ASCII_STAND_INS.size() == 256);

}  // namespace

char cp437LineDrawingName(uint8_t byte) {
    if (byte >= 0xB0 && byte <= 0xB2)
        return 'a';
    if (byte >= FIRST_BOX && byte < FIRST_BLOCK)
        return BOX_NAMES[byte - FIRST_BOX];
    if (byte >= FIRST_BLOCK && byte <= 0xDF)
        return '0';
    return 0;
}

char cp437AsciiStandIn(uint8_t byte) {
    return ASCII_STAND_INS[byte];
}

}  // namespace platform
