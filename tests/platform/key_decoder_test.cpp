// The key decoder: sequences of the common terminals, splits at every byte,
// the lone-ESC deadline, modified function keys and garbage.
#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace platform;

namespace {

// This empties the decoder's queue, so a later call on the same decoder returns only the keys
// decoded since.
std::vector<uint16_t> takeAll(KeyDecoder& d) {
    std::vector<uint16_t> keys;
    while (d.hasKey())
        keys.push_back(d.takeKey());
    return keys;
}

std::string hex(const std::string& bytes) {
    std::string out;
    char buf[8];
    for (const char c : bytes) {
        // Without the cast, a negative char such as 0xFF would be widened with its sign and print
        // as FFFFFFFF.
        std::snprintf(buf, sizeof buf, "%02X ", static_cast<unsigned char>(c));
        out += buf;
    }
    return out;
}

bool isPlainF1toF3(uint16_t key) {
    return key == KEY_F1 || key == KEY_F2 || key == KEY_F3;
}

// The key word holds the scan code in its high byte and the character in its low byte: 'a' is
// 0x1E61, scan code 0x1E with character 0x61. Keys without a character, such as the cursor keys,
// have a zero low byte.
struct SequenceCase {
    std::string bytes;
    uint16_t key;
};

// Sequences that must give exactly one key.
const std::vector<SequenceCase>& sequenceCases() {
    // The NUL case needs the counted string constructor, because a literal would end at its first
    // NUL and give an empty string.
    static const std::vector<SequenceCase> cases = {
        // xterm, VT100
        {"\x1bOP", KEY_F1},
        {"\x1bOQ", KEY_F2},
        {"\x1bOR", KEY_F3},
        // rxvt, PuTTY
        {"\x1b[11~", KEY_F1},
        {"\x1b[12~", KEY_F2},
        {"\x1b[13~", KEY_F3},
        // Linux console
        {"\x1b[[A", KEY_F1},
        {"\x1b[[B", KEY_F2},
        {"\x1b[[C", KEY_F3},
        // Other keys, any plausible word
        {"\x1bOS", 0x3E00},
        {"\x1b[15~", 0x3F00},
        {"\x1b[24~", 0x8600},
        {"\x1b[A", 0x4800},
        {"\x1b[D", 0x4B00},
        {"\x1bOA", 0x4800},
        {"\x1b[5~", 0x4900},
        {"\x1b[1;5C", 0x7400},
        // Plain bytes
        {"a", 0x1E61},
        {"A", 0x1E41},
        {"1", 0x0231},
        {" ", 0x3920},
        {"\r", 0x1C0D},
        {"\n", 0x1C0A},
        {"\t", 0x0F09},
        {"\x7f", 0x0E08},
        {"\x03", 0x2E03},
        {std::string(1, '\0'), 0x0300},
    };
    return cases;
}

TEST(KeyDecoder, EachSequenceGivesItsKey) {
    for (const auto& c : sequenceCases()) {
        KeyDecoder d;
        d.feed(c.bytes, 0);
        EXPECT_EQ(takeAll(d), std::vector<uint16_t>{c.key}) << hex(c.bytes);
        // No byte may stay behind, or it would be joined to the next key typed.
        EXPECT_EQ(d.pendingBytes(), 0u) << hex(c.bytes);
    }
}

TEST(KeyDecoder, SequencesSplitAtEveryByteBoundary) {
    for (const auto& c : sequenceCases()) {
        // Single bytes have no inner boundary and skip this loop; "\x1bOP" is cut after its first
        // and its second byte.
        for (std::size_t cut = 1; cut < c.bytes.size(); ++cut) {
            KeyDecoder d;
            d.feed(c.bytes.substr(0, cut), 1000);
            // The reader looked again just before the deadline: still waiting.
            d.advanceTo(1000 + KeyDecoder::ESC_TIMEOUT_MS - 1);
            EXPECT_FALSE(d.hasKey()) << hex(c.bytes) << " cut " << cut;
            d.feed(c.bytes.substr(cut), 1000 + KeyDecoder::ESC_TIMEOUT_MS - 1);
            EXPECT_EQ(takeAll(d), std::vector<uint16_t>{c.key}) << hex(c.bytes) << " cut " << cut;
        }
    }
}

TEST(KeyDecoder, ManySequencesInOneRead) {
    KeyDecoder d;
    // The two F3 keys at the end come from different terminals' spellings. "\x1b[[C" must be read
    // whole, not as a broken sequence followed by a typed C.
    d.feed("x\x1bOP\x1b[12~y\x1b[[C\x1bOR", 0);
    EXPECT_EQ(takeAll(d), (std::vector<uint16_t>{0x2D78, KEY_F1, KEY_F2, 0x1579, KEY_F3, KEY_F3}));
}

TEST(KeyDecoder, LoneEscAtItsDeadlineExactly) {
    KeyDecoder d;
    EXPECT_FALSE(d.deadlineMs().has_value());
    d.feed("\x1b", 500);
    ASSERT_TRUE(d.deadlineMs().has_value());
    const int64_t deadline = *d.deadlineMs();
    EXPECT_EQ(deadline, 500 + KeyDecoder::ESC_TIMEOUT_MS);
    d.advanceTo(deadline - 1);
    EXPECT_FALSE(d.hasKey());
    // The deadline itself already counts as expired; one millisecond earlier the ESC is still
    // held.
    d.advanceTo(deadline);
    EXPECT_EQ(takeAll(d), std::vector<uint16_t>{KEY_ESCAPE});
    EXPECT_FALSE(d.deadlineMs().has_value());
}

TEST(KeyDecoder, DeadlineRunsFromTheLastByte) {
    KeyDecoder d;
    d.feed("\x1b", 0);
    d.feed("[", 40);
    // The '[' at 40 moves the deadline on from the one set by the ESC at 0, so a slow line does
    // not break up a sequence whose bytes keep coming.
    EXPECT_EQ(*d.deadlineMs(), 40 + KeyDecoder::ESC_TIMEOUT_MS);
    d.advanceTo(60);
    EXPECT_FALSE(d.hasKey());
    d.feed("13~", 80);
    EXPECT_EQ(takeAll(d), std::vector<uint16_t>{KEY_F3});
}

// When the wait ends, an unfinished sequence is handed out byte by byte, so "\x1b[1" becomes
// Escape, '[' and '1'. Two ESC bytes have to wait as well, because they can begin an Alt
// combination such as "\x1b\x1bOP".
TEST(KeyDecoder, TimedOutPartsAreTypedKeys) {
    struct Case {
        std::string bytes;
        std::vector<uint16_t> keys;
    };
    const std::vector<Case> cases = {
        {"\x1b[1", {KEY_ESCAPE, 0x1A5B, 0x0231}},
        {"\x1bO", {KEY_ESCAPE, 0x184F}},
        {"\x1b\x1b", {KEY_ESCAPE, KEY_ESCAPE}},
        {"\x1b[[", {KEY_ESCAPE, 0x1A5B, 0x1A5B}},
    };
    for (const Case& c : cases) {
        KeyDecoder d;
        d.feed(c.bytes, 0);
        EXPECT_FALSE(d.hasKey()) << hex(c.bytes);
        d.advanceTo(KeyDecoder::ESC_TIMEOUT_MS);
        EXPECT_EQ(takeAll(d), c.keys) << hex(c.bytes);
        EXPECT_EQ(d.pendingBytes(), 0u);
    }
}

TEST(KeyDecoder, EndOfInputResolvesALoneEsc) {
    KeyDecoder d;
    d.feed("q\x1b", 0);
    EXPECT_EQ(takeAll(d), std::vector<uint16_t>{0x1071});
    // No time passes here: finish() releases the held ESC without waiting for its deadline.
    d.finish();
    EXPECT_EQ(takeAll(d), std::vector<uint16_t>{KEY_ESCAPE});
}

TEST(KeyDecoder, EscBeforeAPlainByteIsEscThenTheByte) {
    KeyDecoder d;
    // No sequence continues with 'x' here, so both keys come out at once, without a deadline.
    d.feed("\x1bx", 0);
    EXPECT_EQ(takeAll(d), (std::vector<uint16_t>{KEY_ESCAPE, 0x2D78}));
}

TEST(KeyDecoder, ModifiedFunctionKeysAreNeverF1ToF3) {
    const std::vector<std::string> modified = {
        "\x1b[1;2P",   "\x1b[1;5Q",    "\x1b[1;3R",  "\x1b[1;6P",  "\x1b[1;9R",  "\x1b[1;2Q",
        "\x1b[11;2~",  "\x1b[12;5~",   "\x1b[13;3~", "\x1b[13;8~", "\x1bO2P",    "\x1bO5Q",
        "\x1bO3R",     "\x1b[11^",     "\x1b[12$",   "\x1b[13@",   "\x1b\x1bOP", "\x1b\x1b[12~",
        "\x1b\x1b[[C", "\x1b[2;2P",    "\x1b[P",     "\x1b[Q",     "\x1b[1P",    "\x1bO1R",
        "\x1b[?1;2P",  "\x1b[11;2;3~", "\x1b[1;99P",
    };
    for (const std::string& seq : modified) {
        KeyDecoder d;
        d.feed(seq, 0);
        // finish() forces out whatever is still held, so a plain F1 to F3 hidden in an unfinished
        // rest would also be caught. Which other keys come out, or none, does not matter to this
        // test.
        d.finish();
        for (const uint16_t key : takeAll(d)) {
            EXPECT_FALSE(isPlainF1toF3(key)) << hex(seq) << " gave " << key;
        }
        EXPECT_EQ(d.pendingBytes(), 0u);
    }
}

TEST(KeyDecoder, ModifiedFunctionKeysGiveTheirBiosWords) {
    // The modifier parameter is 1 plus a bit for each key: Shift 1, Alt 2, Ctrl 4. So 2 means
    // Shift, 3 Alt and 5 Ctrl. Within each group the scan codes run on from F1, as Ctrl+F1 is 0x5E
    // and Ctrl+F2 is 0x5F.
    const std::vector<SequenceCase> cases = {
        {"\x1b[1;2P", 0x5400},                                                // Shift+F1
        {"\x1b[1;5Q", 0x5F00},                                                // Ctrl+F2
        {"\x1b[1;3R", 0x6A00},                                                // Alt+F3
        {"\x1b[13;2~", 0x5600}, {"\x1bO5P", 0x5E00}, {"\x1b\x1bOP", 0x6800},  // Meta prefix: Alt+F1
    };
    for (const auto& c : cases) {
        KeyDecoder d;
        d.feed(c.bytes, 0);
        EXPECT_EQ(takeAll(d), std::vector<uint16_t>{c.key}) << hex(c.bytes);
    }
}

TEST(KeyDecoder, TerminalSpecificSequences) {
    KeyDecoder d;
    d.addSequence("\x1b[M", KEY_F1);  // SCO-style consoles
    d.addSequence("\x1bP", KEY_F2);   // VT52
    // This one extends the built-in cursor sequence "\x1b[A", so after those three bytes the
    // decoder cannot yet tell which of the two is meant.
    d.addSequence("\x1b[A~x", KEY_F3);
    d.addSequence("no escape", KEY_F3);  // refused: would swallow typed text
    d.feed("\x1b[M\x1bPno escape", 0);
    std::vector<uint16_t> keys = takeAll(d);
    ASSERT_GE(keys.size(), 2u);
    EXPECT_EQ(keys[0], KEY_F1);
    EXPECT_EQ(keys[1], KEY_F2);
    // The refused text arrives as nine typed keys after the two function keys, eleven in all.
    EXPECT_EQ(keys.size(), 2u + std::string("no escape").size());
    // A registered sequence and a built-in one sharing a prefix: both decode.
    d.feed("\x1b[A~x", 0);
    EXPECT_EQ(takeAll(d), std::vector<uint16_t>{KEY_F3});
    // The 'b' rules out the longer sequence, so the built-in key is given and the 'b' is then
    // decoded by itself.
    d.feed("\x1b[Ab", 0);
    EXPECT_EQ(takeAll(d), (std::vector<uint16_t>{0x4800, 0x3062}));
    // With nothing following, only the deadline settles it, and the complete shorter sequence
    // gives its key instead of falling apart into typed bytes.
    d.feed("\x1b[A", 0);
    d.advanceTo(KeyDecoder::ESC_TIMEOUT_MS);
    EXPECT_EQ(takeAll(d), std::vector<uint16_t>{0x4800});
}

TEST(KeyDecoder, OverlongSequenceIsDroppedAndDecodingRecovers) {
    KeyDecoder d;
    d.feed("\x1b[", 0);
    for (int i = 0; i < 10000; ++i) {
        d.feedByte('1', 0);
        // The bound is checked after each byte, so the buffer may not exceed it even for a moment.
        ASSERT_LE(d.pendingBytes(), KeyDecoder::MAX_SEQUENCE_BYTES);
    }
    while (d.hasKey())
        EXPECT_FALSE(isPlainF1toF3(d.takeKey()));
    // The '~' may still belong to the overlong sequence, so only the last key is checked: the ESC
    // after it must start afresh and give F2.
    d.feed("~\x1bOQ", 1);
    std::vector<uint16_t> keys = takeAll(d);
    ASSERT_FALSE(keys.empty());
    EXPECT_EQ(keys.back(), KEY_F2);
}

TEST(KeyDecoder, GarbageStaysBoundedAndNeverHangs) {
    // Bytes drawn mostly from the characters escape sequences are made of.
    const std::string alphabet = "\x1b\x1b\x1b[[O;0123456789~PQR$^@\x01\x7f\x9b\xff a";
    // The fixed seed makes every run feed the same bytes, so a failure can be repeated. The index
    // is taken from the upper bits because the low bits of such a generator repeat after short
    // periods.
    uint32_t state = 12345;
    KeyDecoder d;
    for (int i = 0; i < 200000; ++i) {
        state = state * 1103515245u + 12345u;
        // Eight bytes share each millisecond, so sequences can form before a deadline breaks them
        // up.
        d.feedByte(static_cast<uint8_t>(alphabet[(state >> 16) % alphabet.size()]), i / 8);
        ASSERT_LE(d.pendingBytes(), KeyDecoder::MAX_SEQUENCE_BYTES);
        if (i % 7 == 0)
            d.advanceTo(i / 8);
        while (d.hasKey())
            d.takeKey();
    }
    d.finish();
    EXPECT_EQ(d.pendingBytes(), 0u);
    // Keys left over from the garbage are discarded here, so the checks below see only their own.
    takeAll(d);
    // Control bytes inside a sequence end it and are decoded on their own.
    d.feed("\x1b[1\x03", 0);
    EXPECT_EQ(takeAll(d), std::vector<uint16_t>{0x2E03});
    // The second ESC likewise drops the first "\x1bO" and begins a new sequence.
    d.feed("\x1bO\x1bOR", 0);
    EXPECT_EQ(takeAll(d), std::vector<uint16_t>{KEY_F3});
}

TEST(KeyDecoder, HighBytesPassThroughWithoutScanCode) {
    KeyDecoder d;
    // The two bytes are UTF-8 for one letter, but each gives its own word. The high byte must be
    // zero; a sign-extended char would give 0xFFC3.
    d.feed("\xc3\xa9", 0);
    EXPECT_EQ(takeAll(d), (std::vector<uint16_t>{0x00C3, 0x00A9}));
}

}  // namespace
