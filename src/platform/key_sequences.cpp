// Escape sequences of the common terminals, as BIOS key words.
#include "platform/key_sequences.h"

#include <array>

#include "platform/key_decoder.h"

namespace platform {
namespace {

constexpr uint8_t ESC = 0x1B;

constexpr uint16_t scanOnly(int scan) {
    return static_cast<uint16_t>(scan << 8);
}

// BIOS words of the cursor and editing keys, plain, with Ctrl and with Alt.
struct EditKey {
    uint16_t plain, ctrl, alt;
};
constexpr std::array<EditKey, 11> EDIT_KEYS = {{
    {0x4800, 0x8D00, 0x9800},  // up
    {0x5000, 0x9100, 0xA000},  // down
    {0x4D00, 0x7400, 0x9D00},  // right
    {0x4B00, 0x7300, 0x9B00},  // left
    {0x4700, 0x7700, 0x9700},  // home
    {0x4F00, 0x7500, 0x9F00},  // end
    {0x5200, 0x9200, 0xA200},  // insert
    {0x5300, 0x9300, 0xA300},  // delete
    {0x4900, 0x8400, 0x9900},  // page up
    {0x5100, 0x7600, 0xA100},  // page down
    {0x4C00, 0x8F00, 0x4C00},  // keypad centre
}};

// F1..F12 as an index 0..11, or -1.
int functionKeyIndex(uint16_t key) {
    if ((key & 0xFF) != 0)
        return -1;
    const int scan = key >> 8;
    if (scan >= 0x3B && scan <= 0x44)
        return scan - 0x3B;
    if (scan == 0x85 || scan == 0x86)
        return scan - 0x85 + 10;
    return -1;
}

uint16_t functionKey(int index) {
    return index < 10 ? scanOnly(0x3B + index) : scanOnly(0x85 + index - 10);
}

// The shifted, Ctrl and Alt scan codes of F1..F10 and of F11, F12.
uint16_t modifiedFunctionKey(int index, bool ctrl, bool alt) {
    if (index < 10) {
        if (ctrl)
            return scanOnly(0x5E + index);
        if (alt)
            return scanOnly(0x68 + index);
        return scanOnly(0x54 + index);
    }
    if (ctrl)
        return scanOnly(0x89 + index - 10);
    if (alt)
        return scanOnly(0x8B + index - 10);
    return scanOnly(0x87 + index - 10);
}

uint16_t tildeKey(int number) {
    switch (number) {
        case 1:
        case 7:
            return 0x4700;
        case 2:
            return 0x5200;
        case 3:
            return 0x5300;
        case 4:
        case 8:
            return 0x4F00;
        case 5:
            return 0x4900;
        case 6:
            return 0x5100;
        default:
            break;
    }
    if (number >= 11 && number <= 15)
        return functionKey(number - 11);
    if (number >= 17 && number <= 21)
        return functionKey(number - 17 + 5);
    if (number == 23 || number == 24)
        return functionKey(number - 23 + 10);
    return 0;
}

uint16_t cursorKey(uint8_t final) {
    switch (final) {
        case 'A':
            return 0x4800;
        case 'B':
            return 0x5000;
        case 'C':
            return 0x4D00;
        case 'D':
            return 0x4B00;
        case 'H':
            return 0x4700;
        case 'F':
            return 0x4F00;
        case 'E':
            return 0x4C00;
        default:
            return 0;
    }
}

// The keypad in application mode (ESC O j .. ESC O y and friends).
uint16_t keypadKey(uint8_t final) {
    static constexpr std::array<uint16_t, 16> DIGITS_AND_OPS = {
        0x372A, 0x4E2B, 0x332C, 0x4A2D, 0x532E, 0x352F,                  // j..o: * + , - . /
        0x5230, 0x4F31, 0x5032, 0x5133, 0x4B34, 0x4C35, 0x4D36, 0x4737,  // p..w: 0..7
        0x4838, 0x4939,                                                  // x, y: 8, 9
    };
    if (final >= 'j' && final <= 'y')
        return DIGITS_AND_OPS[final - 'j'];
    if (final == 'M')
        return 0x1C0D;
    if (final == 'X')
        return 0x0D3D;
    return 0;
}

// Numeric parameters of a CSI or SS3 sequence: "1;5" gives {1, 5}. An empty
// parameter counts as absent (-1); huge numbers are clamped.
struct Params {
    std::array<int, 4> values{-1, -1, -1, -1};
    int count = 0;
    bool privateMarker = false;
};

Params parseParams(std::string_view text) {
    Params p;
    if (!text.empty() && text[0] >= '<' && text[0] <= '?')
        p.privateMarker = true;
    int current = -1;
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            current = current < 0 ? c - '0' : current * 10 + (c - '0');
            if (current > 9999)
                current = 9999;
        } else if (c == ';') {
            if (p.count < 4)
                p.values[p.count] = current;
            ++p.count;
            current = -1;
        }
    }
    if (!text.empty()) {
        if (p.count < 4)
            p.values[p.count] = current;
        ++p.count;
    }
    return p;
}

uint16_t csiKey(const Params& p, bool intermediates, uint8_t final) {
    if (p.privateMarker || intermediates)
        return 0;
    const int first = p.values[0];
    const int modifier = p.count >= 2 ? p.values[1] : 1;
    switch (final) {
        case '~':
            return withModifier(tildeKey(first), modifier);
        case '^':  // rxvt: Ctrl
            return withModifier(tildeKey(first), 5);
        case '$':  // rxvt: Shift
            return withModifier(tildeKey(first), 2);
        case '@':  // rxvt: Ctrl+Shift
            return withModifier(tildeKey(first), 6);
        case 'P':
        case 'Q':
        case 'R':
        case 'S': {
            // Only the modified forms (ESC [ 1 ; m P) use CSI here; never F1-F4.
            const int m = p.count >= 2 ? p.values[1] : first;
            return m >= 2 ? withModifier(functionKey(final - 'P'), m) : 0;
        }
        case 'Z':
            return 0x0F00;  // Shift+Tab
        default:
            return withModifier(cursorKey(final), modifier);
    }
}

uint16_t ss3Key(const Params& p, uint8_t final) {
    const int last = p.count > 0 ? p.values[(p.count > 4 ? 4 : p.count) - 1] : -1;
    const int modifier = last < 0 ? 1 : last;
    if (final >= 'P' && final <= 'S') {
        if (p.count == 0)
            return functionKey(final - 'P');
        return modifier >= 2 ? withModifier(functionKey(final - 'P'), modifier) : 0;
    }
    if (const uint16_t key = cursorKey(final))
        return withModifier(key, modifier);
    return p.count == 0 ? keypadKey(final) : 0;
}

bool isParamByte(uint8_t c) {
    return c >= 0x30 && c <= 0x3F;
}
bool isIntermediateByte(uint8_t c) {
    return c >= 0x20 && c <= 0x2F;
}
bool isFinalByte(uint8_t c) {
    return c >= 0x40 && c <= 0x7E;
}

// ESC [ ... : parameters, intermediates, one final byte. rxvt ends its
// shifted keys with '$', which is an intermediate byte elsewhere.
SequenceMatch classifyCsi(std::string_view b) {
    if (b.size() < 3)
        return {SequenceStatus::Incomplete, 0, 0};
    if (b[2] == '[') {  // Linux console: ESC [ [ A .. E are F1 .. F5
        if (b.size() < 4)
            return {SequenceStatus::Incomplete, 0, 0};
        const auto c = static_cast<uint8_t>(b[3]);
        if (c >= 'A' && c <= 'E')
            return {SequenceStatus::Complete, 4, functionKey(c - 'A')};
        if (isFinalByte(c))
            return {SequenceStatus::Complete, 4, 0};
        return {SequenceStatus::Invalid, 3, 0};
    }
    bool intermediates = false;
    for (std::size_t i = 2; i < b.size(); ++i) {
        const auto c = static_cast<uint8_t>(b[i]);
        if (c == '$' && i > 2 && !intermediates) {
            return {SequenceStatus::Complete, i + 1,
                    csiKey(parseParams(b.substr(2, i - 2)), false, c)};
        }
        if (isParamByte(c) && !intermediates)
            continue;
        if (isIntermediateByte(c)) {
            intermediates = true;
            continue;
        }
        if (isFinalByte(c)) {
            return {SequenceStatus::Complete, i + 1,
                    csiKey(parseParams(b.substr(2, i - 2)), intermediates, c)};
        }
        return {SequenceStatus::Invalid, i, 0};
    }
    return {SequenceStatus::Incomplete, 0, 0};
}

// ESC O [digits] final: VT100 application keys; digits are an old xterm
// form of the modifier.
SequenceMatch classifySs3(std::string_view b) {
    for (std::size_t i = 2; i < b.size(); ++i) {
        const auto c = static_cast<uint8_t>(b[i]);
        if (isParamByte(c))
            continue;
        if (isFinalByte(c)) {
            return {SequenceStatus::Complete, i + 1, ss3Key(parseParams(b.substr(2, i - 2)), c)};
        }
        return {SequenceStatus::Invalid, i, 0};
    }
    return {SequenceStatus::Incomplete, 0, 0};
}

}  // namespace

uint16_t withModifier(uint16_t key, int modifier) {
    if (key == 0 || modifier <= 1)
        return key;
    const int bits = modifier - 1;
    const bool ctrl = (bits & 4) != 0;
    const bool alt = (bits & 10) != 0;  // Alt or Meta
    if (const int index = functionKeyIndex(key); index >= 0) {
        return modifiedFunctionKey(index, ctrl, alt);
    }
    for (const EditKey& k : EDIT_KEYS) {
        if (k.plain != key)
            continue;
        if (ctrl)
            return k.ctrl;
        if (alt)
            return k.alt;
        return k.plain;
    }
    return key;
}

SequenceMatch classifyEscapeSequence(std::string_view b) {
    if (b.size() < 2)
        return {SequenceStatus::Incomplete, 0, 0};
    switch (static_cast<uint8_t>(b[1])) {
        case '[':
            return classifyCsi(b);
        case 'O':
            return classifySs3(b);
        case ESC: {
            // ESC before a whole sequence is how rxvt and others send Alt/Meta.
            const SequenceMatch inner = classifyEscapeSequence(b.substr(1));
            if (inner.status == SequenceStatus::Incomplete)
                return inner;
            if (inner.status == SequenceStatus::Complete && inner.length >= 2) {
                return {SequenceStatus::Complete, inner.length + 1, withModifier(inner.key, 3)};
            }
            return {SequenceStatus::Complete, 1, KEY_ESCAPE};
        }
        default:
            // ESC followed by an ordinary byte: the Escape key, then that byte.
            return {SequenceStatus::Complete, 1, KEY_ESCAPE};
    }
}

}  // namespace platform
