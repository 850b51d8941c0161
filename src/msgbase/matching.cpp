#include "msgbase/matching.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__aarch64__)
#include <arm_neon.h>
#endif
#include <string_view>

#include "msgbase/rule_words.h"
#include "platform/ascii.h"

namespace {

// The positions of a byte in 32 bytes, one bit each. On x86 and arm64 two
// vector compares look at all of them at once: this runs for three fields
// of every record, where a call into the C library would cost more than the
// work.
uint32_t positionsOf(const char* bytes, char byte) {
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi8(byte);
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16));
    const auto lowHits = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(low, wanted)));
    const auto highHits = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(high, wanted)));
    return lowHits | (highHits << 16);
#elif defined(__aarch64__)
    // A Raspberry Pi's NEON has no byte mask: each lane that matched keeps
    // its own bit, and the eight bits of each half are added up.
    const uint8x16_t wanted = vdupq_n_u8(static_cast<uint8_t>(byte));
    const uint8x16_t bits = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    const auto hitsOf16 = [&](const char* at) {
        const uint8x16_t hit =
            vandq_u8(vceqq_u8(vld1q_u8(reinterpret_cast<const uint8_t*>(at)), wanted), bits);
        return static_cast<uint32_t>(vaddv_u8(vget_low_u8(hit))) |
               (static_cast<uint32_t>(vaddv_u8(vget_high_u8(hit))) << 8);
    };
    return hitsOf16(bytes) | (hitsOf16(bytes + 16) << 16);
#else
    uint32_t hits = 0;
    for (std::size_t i = 0; i < 32; ++i)
        hits |= static_cast<uint32_t>(bytes[i] == byte) << i;
    return hits;
#endif
}

// Where the text of 32 bytes that hold a field ends: at its first NUL, at
// most after HEADER_TEXT_FIELD bytes.
std::size_t fieldLength(const char* bytes) {
    const uint32_t nuls = positionsOf(bytes, '\0') | (1u << HEADER_TEXT_FIELD);
    return static_cast<std::size_t>(__builtin_ctz(nuls));
}

// Every byte of the copy is folded, the zeros past its end too (they stay
// zeros): a loop of fixed length, which the compiler makes a few vector
// steps. Then the text is looked for only where its first byte stands, and
// a text longer than the field is not looked for at all.
bool foldedContains(FieldCopy& copy, std::string_view foldedText) {
    for (char& c : copy)
        c = platform::foldAsciiUpper(c);
    if (foldedText.empty())
        return true;
    const std::size_t length = fieldLength(copy.data());
    if (foldedText.size() > length)
        return false;
    const std::size_t lastStart = length - foldedText.size();
    uint32_t starts = positionsOf(copy.data(), foldedText[0]) & ((2u << lastStart) - 1);
    while (starts != 0) {
        const auto at = static_cast<std::size_t>(__builtin_ctz(starts));
        if (std::memcmp(copy.data() + at + 1, foldedText.data() + 1, foldedText.size() - 1) == 0)
            return true;
        starts &= starts - 1;
    }
    return false;
}

// Whether the rest of the folded text follows, each byte of the field
// folded as it is compared, at one of the positions where its first byte
// stands (one bit each in starts).
inline bool restFoundAtAStart(const char* field, uint32_t starts, std::string_view foldedText) {
    while (starts != 0) {
        const auto at = static_cast<std::size_t>(__builtin_ctz(starts));
        std::size_t i = 1;
        while (i < foldedText.size() && platform::foldAsciiUpper(field[at + i]) == foldedText[i])
            ++i;
        if (i == foldedText.size())
            return true;
        starts &= starts - 1;
    }
    return false;
}

#if !defined(__SSE2__)
// The field's text (up to its NUL, at most 31 bytes) holds the folded text.
// The text's first byte is looked for in both its cases at once; letters are
// the only bytes that fold, so for any other byte the two searches are one.
bool rawContains(const char* field, std::string_view foldedText) {
    if (foldedText.empty())
        return true;
    const std::size_t length = fieldLength(field);
    if (foldedText.size() > length)
        return false;
    const std::size_t lastStart = length - foldedText.size();
    const char first = foldedText[0];
    uint32_t starts = positionsOf(field, first);
    if (first >= 'A' && first <= 'Z')
        starts |= positionsOf(field, static_cast<char>(first - 'A' + 'a'));
    starts &= (2u << lastStart) - 1;
    return restFoundAtAStart(field, starts, foldedText);
}

#else
// The same search with the text's first byte already in every lane, in both
// its cases (the same byte twice for one that does not fold), and the
// field's 32 bytes loaded once for the NUL and for the first byte: the
// per-record form of rawContains, inlined into the loop over the fields.
inline __attribute__((always_inline)) bool laneContains(const char* field,
                                                        std::string_view foldedText, __m128i first,
                                                        __m128i other) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(field));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(field + 16));
    const __m128i zero = _mm_setzero_si128();
    const auto lowNuls = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(low, zero)));
    const auto highNuls = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(high, zero)));
    const uint32_t nuls = lowNuls | (highNuls << 16) | (1u << HEADER_TEXT_FIELD);
    const auto length = static_cast<std::size_t>(__builtin_ctz(nuls));
    if (foldedText.size() > length)
        return false;
    const std::size_t lastStart = length - foldedText.size();
    const __m128i lowFirst = _mm_or_si128(_mm_cmpeq_epi8(low, first), _mm_cmpeq_epi8(low, other));
    const __m128i highFirst =
        _mm_or_si128(_mm_cmpeq_epi8(high, first), _mm_cmpeq_epi8(high, other));
    uint32_t starts = static_cast<uint32_t>(_mm_movemask_epi8(lowFirst)) |
                      (static_cast<uint32_t>(_mm_movemask_epi8(highFirst)) << 16);
    starts &= (2u << lastStart) - 1;
    return restFoundAtAStart(field, starts, foldedText);
}
#endif

constexpr uint8_t ANY_FIELD = LOCATION_SUBJECT | LOCATION_SENDER | LOCATION_RECEIVER;

bool matchesFolded(uint8_t locationCode, FieldCopies& copies, std::string_view text) {
    if (locationCode == LOCATION_ANY) {
        return foldedContains(copies.sender, text) || foldedContains(copies.receiver, text) ||
               foldedContains(copies.subject, text);
    }
    if ((locationCode & LOCATION_SUBJECT) && !foldedContains(copies.subject, text))
        return false;
    if ((locationCode & LOCATION_SENDER) && !foldedContains(copies.sender, text))
        return false;
    if ((locationCode & LOCATION_RECEIVER) && !foldedContains(copies.receiver, text))
        return false;
    return true;
}

}  // namespace

// Three times a record, so without a call into the C library or a loop over
// the bytes: the field's 31 bytes and the one after (every field of a record
// has one) are looked at as 32, and everything from the first NUL on is
// cleared, on x86 in two vector steps.
FieldCopy copyHeaderField(const MessageHeader& header, std::size_t offset) {
    static_assert(HEADER_SUBJECT + sizeof(FieldCopy) <= sizeof(header.bytes));
    FieldCopy copy{};
    if (offset + copy.size() > header.bytes.size())
        return copy;  // no field of a record lies there
    const auto* field = reinterpret_cast<const char*>(&header.bytes[offset]);
    const std::size_t length = fieldLength(field);
#if defined(__SSE2__)
    const __m128i lowIndex = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m128i highIndex =
        _mm_setr_epi8(16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
    const __m128i kept = _mm_set1_epi8(static_cast<char>(length));
    const auto* in = reinterpret_cast<const __m128i*>(field);
    auto* out = reinterpret_cast<__m128i*>(copy.data());
    _mm_storeu_si128(out, _mm_and_si128(_mm_loadu_si128(in), _mm_cmplt_epi8(lowIndex, kept)));
    _mm_storeu_si128(out + 1,
                     _mm_and_si128(_mm_loadu_si128(in + 1), _mm_cmplt_epi8(highIndex, kept)));
#else
    std::memcpy(copy.data(), field, length);
#endif
    return copy;
}

FieldCopies takeFieldCopies(const MessageHeader& header) {
    return {copyHeaderField(header, HEADER_SENDER), copyHeaderField(header, HEADER_RECEIVER),
            copyHeaderField(header, HEADER_SUBJECT)};
}

bool matchesLocation(uint8_t locationCode, FieldCopies& copies, char* searchText) {
    return FieldSearch(searchText).matches(locationCode, copies);
}

void FieldSearch::fold() {
    platform::foldAsciiUpper(text_);
    length_ = std::strlen(text_);
    const char first = text_[0];
    const bool letter = first >= 'A' && first <= 'Z';
    firstLanes_.fill(first);
    otherLanes_.fill(letter ? static_cast<char>(first - 'A' + 'a') : first);
    folded_ = true;
}

bool FieldSearch::matches(uint8_t locationCode, FieldCopies& copies) {
    if ((locationCode & ANY_FIELD) == 0)
        return true;  // no field to look at: the text is not folded either
    return matchesFolded(locationCode, copies, foldedText());
}

bool FieldSearch::found(uint8_t locationCode, HeaderView header) {
    if ((locationCode & ANY_FIELD) == 0)
        return true;
    const std::string_view text = foldedText();
    // Every field lies 31 bytes and its NUL before the record's end, so 32
    // bytes may be looked at from its start.
    static_assert(HEADER_SUBJECT + sizeof(FieldCopy) <= sizeof(MessageHeader::bytes));
#if defined(__SSE2__)
    // An empty text is in every field; the lanes hold its NUL then.
    const __m128i first = _mm_load_si128(reinterpret_cast<const __m128i*>(firstLanes_.data()));
    const __m128i other = _mm_load_si128(reinterpret_cast<const __m128i*>(otherLanes_.data()));
    const auto in = [&](std::size_t offset) {
        return text.empty() || laneContains(header.field(offset), text, first, other);
    };
#else
    const auto in = [&](std::size_t offset) { return rawContains(header.field(offset), text); };
#endif
    if (locationCode == LOCATION_ANY)
        return in(HEADER_SENDER) || in(HEADER_RECEIVER) || in(HEADER_SUBJECT);
    if ((locationCode & LOCATION_SUBJECT) && !in(HEADER_SUBJECT))
        return false;
    if ((locationCode & LOCATION_SENDER) && !in(HEADER_SENDER))
        return false;
    if ((locationCode & LOCATION_RECEIVER) && !in(HEADER_RECEIVER))
        return false;
    return true;
}
