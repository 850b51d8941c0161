// The byte-to-key state machine: plain bytes at once, escape sequences when
// complete, a lone ESC when its deadline passes with nothing after it.
#include "platform/key_decoder.h"

#include <array>

#include "platform/key_sequences.h"

namespace platform {
namespace {

constexpr uint8_t ESC = 0x1B;

// Far more than anyone types between two polls; past it keys are dropped, as
// a full DOS keyboard buffer drops them.
constexpr std::size_t MAX_QUEUED_KEYS = 1024;

// US keyboard scan codes of the printable ASCII characters.
constexpr std::array<uint8_t, 128> makeScanTable() {
    std::array<uint8_t, 128> t{};
    struct Row {
        int firstScan;
        const char* plain;
        const char* shifted;
    };
    constexpr Row rows[] = {
        {0x02, "1234567890-=", "!@#$%^&*()_+"},
        {0x10, "qwertyuiop[]", "QWERTYUIOP{}"},
        {0x1E, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
        {0x2B, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
    };
    for (const Row& r : rows) {
        for (int i = 0; r.plain[i] != '\0'; ++i) {
            t[static_cast<uint8_t>(r.plain[i])] = static_cast<uint8_t>(r.firstScan + i);
            t[static_cast<uint8_t>(r.shifted[i])] = static_cast<uint8_t>(r.firstScan + i);
        }
    }
    t[' '] = 0x39;
    return t;
}
constexpr std::array<uint8_t, 128> SCAN_OF_CHAR = makeScanTable();

}  // namespace

uint16_t plainKeyWord(uint8_t byte) {
    switch (byte) {
        case 0x00:
            return 0x0300;  // Ctrl+@
        case 0x08:
        case 0x7F:
            return 0x0E08;  // Backspace, whichever byte the terminal sends
        case 0x09:
            return 0x0F09;
        case 0x0A:
            return 0x1C0A;  // Ctrl+Enter; a line feed from a pipe
        case 0x0D:
            return 0x1C0D;
        case ESC:
            return KEY_ESCAPE;
        case 0x1C:
            return 0x2B1C;
        case 0x1D:
            return 0x1B1D;
        case 0x1E:
            return 0x071E;
        case 0x1F:
            return 0x0C1F;
        default:
            break;
    }
    if (byte < 0x20) {  // Ctrl+letter: the letter's scan code
        return static_cast<uint16_t>(SCAN_OF_CHAR['a' + byte - 1] << 8 | byte);
    }
    if (byte < 0x80)
        return static_cast<uint16_t>(SCAN_OF_CHAR[byte] << 8 | byte);
    return byte;
}

void KeyDecoder::addSequence(std::string_view bytes, uint16_t key) {
    if (bytes.size() < 2 || bytes.size() > MAX_SEQUENCE_BYTES)
        return;
    if (static_cast<uint8_t>(bytes[0]) != ESC || key == 0)
        return;
    for (Extra& e : extras_) {
        if (e.bytes == bytes) {
            e.key = key;
            return;
        }
    }
    extras_.push_back({std::string(bytes), key});
}

void KeyDecoder::feed(std::string_view bytes, int64_t nowMs) {
    for (const char c : bytes)
        feedByte(static_cast<uint8_t>(c), nowMs);
}

void KeyDecoder::feedByte(uint8_t byte, int64_t nowMs) {
    if (pending_.empty()) {
        if (byte == ESC) {
            pending_.push_back(static_cast<char>(byte));
            lastByteMs_ = nowMs;
        } else {
            emitPlain(byte);
        }
        return;
    }
    pending_.push_back(static_cast<char>(byte));
    lastByteMs_ = nowMs;
    resolvePending();
}

void KeyDecoder::resolvePending() {
    SequenceMatch m{SequenceStatus::Incomplete, 0, 0};
    bool decided = false;
    // The terminal's own sequences first: they may differ from the built-in
    // ones, and a prefix of one of them is worth waiting for.
    for (const Extra& e : extras_) {
        if (e.bytes == pending_) {
            m = {SequenceStatus::Complete, e.bytes.size(), e.key};
            decided = true;
            break;
        }
        if (e.bytes.size() > pending_.size() &&
            e.bytes.compare(0, pending_.size(), pending_) == 0) {
            decided = true;  // still incomplete
        }
    }
    if (!decided)
        m = classifyEscapeSequence(pending_);

    if (m.status == SequenceStatus::Incomplete) {
        // Garbage that never ends is dropped rather than kept growing.
        if (pending_.size() >= MAX_SEQUENCE_BYTES)
            pending_.clear();
        return;
    }
    if (m.status == SequenceStatus::Complete)
        push(m.key);
    const std::string rest = pending_.substr(m.length);
    pending_.clear();
    for (const char c : rest)
        feedByte(static_cast<uint8_t>(c), lastByteMs_);
}

void KeyDecoder::advanceTo(int64_t nowMs) {
    if (!pending_.empty() && nowMs >= lastByteMs_ + ESC_TIMEOUT_MS)
        flushPendingAsTyped();
}

void KeyDecoder::finish() {
    flushPendingAsTyped();
}

// Nothing more came: a sequence that is complete by the built-in rules (one
// of the terminal's own that was still waiting) counts as that key; otherwise
// the ESC was a key of its own and the bytes after it were typed.
void KeyDecoder::flushPendingAsTyped() {
    if (pending_.empty())
        return;
    const std::string bytes = pending_;
    pending_.clear();
    std::size_t start = 1;
    const SequenceMatch m = classifyEscapeSequence(bytes);
    if (m.status == SequenceStatus::Complete && m.length > 1) {
        push(m.key);
        start = m.length;
    } else {
        push(KEY_ESCAPE);
    }
    for (std::size_t i = start; i < bytes.size(); ++i) {
        push(plainKeyWord(static_cast<uint8_t>(bytes[i])));
    }
}

std::optional<int64_t> KeyDecoder::deadlineMs() const {
    if (pending_.empty())
        return std::nullopt;
    return lastByteMs_ + ESC_TIMEOUT_MS;
}

uint16_t KeyDecoder::takeKey() {
    if (keys_.empty())
        return 0;
    const uint16_t key = keys_.front();
    keys_.pop_front();
    return key;
}

void KeyDecoder::emitPlain(uint8_t byte) {
    push(plainKeyWord(byte));
}

void KeyDecoder::push(uint16_t key) {
    if (key != 0 && keys_.size() < MAX_QUEUED_KEYS)
        keys_.push_back(key);
}

}  // namespace platform
