#include "msgbase/matching.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <string_view>

#include "msgbase/rule_words.h"
#include "platform/ascii.h"

namespace {

// Where the text of a copy ends: its first NUL, at most its 31st byte. Called
// three times a record, where a call into the C library costs more than the
// work: on x86 two vector compares find every NUL at once.
std::size_t textLength(const FieldCopy& copy) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(copy.data()));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(copy.data() + 16));
    const auto lowNuls = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(low, zero)));
    const auto highNuls = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(high, zero)));
    const uint32_t nuls = lowNuls | (highNuls << 16) | (1u << HEADER_TEXT_FIELD);
    return static_cast<std::size_t>(__builtin_ctz(nuls));
#else
    return strnlen(copy.data(), HEADER_TEXT_FIELD);
#endif
}

// Every byte of the copy is folded, the zeros past its end too (they stay
// zeros): a loop of fixed length, which the compiler makes a few vector
// steps, where a scan picking nothing spends much of its time.
bool foldedContains(FieldCopy& copy, std::string_view foldedText) {
    for (char& c : copy)
        c = platform::foldAsciiUpper(c);
    // A text longer than the field cannot be in it: most fields are turned
    // down without a search.
    const std::string_view field(copy.data(), textLength(copy));
    return foldedText.size() <= field.size() && field.find(foldedText) != std::string_view::npos;
}

}  // namespace

FieldCopy copyHeaderField(const MessageHeader& header, std::size_t offset) {
    FieldCopy copy{};
    const uint8_t* field = &header.bytes[offset];
    const void* end = std::memchr(field, 0, HEADER_TEXT_FIELD);
    const std::size_t length =
        end ? static_cast<std::size_t>(static_cast<const uint8_t*>(end) - field)
            : HEADER_TEXT_FIELD;
    std::memcpy(copy.data(), field, length);
    return copy;
}

FieldCopies takeFieldCopies(const MessageHeader& header) {
    return {copyHeaderField(header, HEADER_SENDER), copyHeaderField(header, HEADER_RECEIVER),
            copyHeaderField(header, HEADER_SUBJECT)};
}

bool matchesLocation(uint8_t locationCode, FieldCopies& copies, char* searchText) {
    constexpr uint8_t anyField = LOCATION_SUBJECT | LOCATION_SENDER | LOCATION_RECEIVER;
    if ((locationCode & anyField) == 0)
        return true;  // no field to look at: the text is not folded either
    platform::foldAsciiUpper(searchText);
    const std::string_view text(searchText);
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
