// The terminal key decoder over arbitrary bytes and arrival times.
//
// Input: one byte whose low two bits give a number of terminal-specific
// sequences, each as a length byte, that many bytes and a two-byte key word;
// then bursts, each a gap byte (milliseconds since the burst before), a count
// byte and that many raw terminal bytes.
//
// Properties: the decoder never holds more than a sequence's worth of bytes,
// has a deadline exactly while it holds some, resolves everything once the
// deadline has come or the input ends, never gives out a key word of 0, and
// turns input without ESC into exactly one plain key word per byte.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_platform.h"
#include "platform/key_decoder.h"

using fuzzsupport::check;
using platform::KeyDecoder;

namespace {

void drain(KeyDecoder& decoder, std::vector<uint16_t>& out) {
    while (decoder.hasKey()) {
        const uint16_t key = decoder.takeKey();
        check(key != 0, "a decoded key word is 0");
        out.push_back(key);
    }
    check(decoder.takeKey() == 0, "takeKey gives a key when none is queued");
}

void checkPending(const KeyDecoder& decoder) {
    check(decoder.pendingBytes() <= KeyDecoder::MAX_SEQUENCE_BYTES,
          "pending bytes exceed the longest sequence");
    check(decoder.deadlineMs().has_value() == (decoder.pendingBytes() > 0),
          "a deadline without pending bytes, or pending bytes without one");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::ByteReader in(data, size);
    KeyDecoder decoder;

    const int extras = in.u8() & 3;
    for (int i = 0; i < extras; ++i) {
        const std::string bytes = in.take(in.u8() % 40);
        const auto key = static_cast<uint16_t>(in.i16());
        decoder.addSequence(bytes, key);
    }

    std::vector<uint16_t> keys;
    std::string fed;
    int64_t nowMs = 0;
    while (in.remaining() > 0) {
        nowMs += in.u8();
        decoder.advanceTo(nowMs);
        checkPending(decoder);
        drain(decoder, keys);
        const std::string burst = in.take(in.u8());
        decoder.feed(burst, nowMs);
        fed += burst;
        checkPending(decoder);
        if (const auto deadline = decoder.deadlineMs()) {
            check(*deadline >= nowMs, "a deadline in the past right after a byte");
            // Looking just before the deadline must not resolve anything.
            const std::size_t pending = decoder.pendingBytes();
            decoder.advanceTo(*deadline - 1);
            check(decoder.pendingBytes() == pending, "resolved before the deadline");
        }
        drain(decoder, keys);
    }
    decoder.finish();
    check(decoder.pendingBytes() == 0, "bytes still pending after finish");
    check(!decoder.deadlineMs().has_value(), "a deadline after finish");
    drain(decoder, keys);

    if (fed.find('\x1b') == std::string::npos) {
        check(keys.size() == fed.size(), "plain input: not one key per byte");
        for (std::size_t i = 0; i < fed.size(); ++i)
            check(keys[i] == platform::plainKeyWord(static_cast<uint8_t>(fed[i])),
                  "plain input: a key differs from its plain key word");
    }
    return 0;
}
