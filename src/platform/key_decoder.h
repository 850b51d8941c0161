// Turns the bytes a terminal sends for key presses into BIOS key words (scan
// code in the high byte, character in the low byte). A pure state machine: the
// caller feeds bytes with the time it saw them and asks for keys; no clock is
// read here, so lone-ESC timeouts and split sequences can be tested exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

inline constexpr uint16_t KEY_F1 = 0x3B00;
inline constexpr uint16_t KEY_F2 = 0x3C00;
inline constexpr uint16_t KEY_F3 = 0x3D00;
inline constexpr uint16_t KEY_ESCAPE = 0x011B;

class KeyDecoder {
  public:
    // How long an ESC waits for the rest of a sequence before it counts as
    // the Escape key on its own.
    static constexpr int64_t ESC_TIMEOUT_MS = 50;
    // Longer escape sequences are garbage and are thrown away.
    static constexpr std::size_t MAX_SEQUENCE_BYTES = 32;

    // A terminal-specific sequence (from terminfo) for a key. Only sequences
    // that start with ESC and fit MAX_SEQUENCE_BYTES are taken.
    void addSequence(std::string_view bytes, uint16_t key);

    // Bytes as the reader saw them at nowMs. Keys come out as soon as their
    // sequence is complete; an unfinished sequence waits.
    void feed(std::string_view bytes, int64_t nowMs);
    void feedByte(uint8_t byte, int64_t nowMs);
    // The reader has looked and no more bytes came: an unfinished sequence
    // whose deadline has come (nowMs >= deadline) is given out as typed keys.
    void advanceTo(int64_t nowMs);
    // Input has ended: whatever is unfinished is given out now.
    void finish();

    // When advanceTo would resolve the unfinished sequence, if there is one.
    std::optional<int64_t> deadlineMs() const;
    std::size_t pendingBytes() const { return pending_.size(); }

    bool hasKey() const { return !keys_.empty(); }
    // The oldest decoded key, or 0 when there is none.
    uint16_t takeKey();

  private:
    void resolvePending();
    void emitPlain(uint8_t byte);
    void flushPendingAsTyped();
    void push(uint16_t key);

    struct Extra {
        std::string bytes;
        uint16_t key;
    };
    std::vector<Extra> extras_;
    std::string pending_;  // an escape sequence in progress, ESC first
    int64_t lastByteMs_ = 0;
    std::deque<uint16_t> keys_;
};

// The key word of a plain byte typed on its own: the character with its
// US-keyboard scan code (0 for bytes above 0x7F).
uint16_t plainKeyWord(uint8_t byte);

}  // namespace platform
