// Whether a rule's search text is in the chosen header fields (the status
// test of its criteria word is with the rule words).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "msgbase/message_header.h"

// A header text field taken out of its record: at most its 31 bytes, always
// NUL-terminated, so a field the host BBS filled to the brim never runs on
// into the next one.
using FieldCopy = std::array<char, HEADER_TEXT_FIELD + 1>;

struct FieldCopies {
    FieldCopy sender{};
    FieldCopy receiver{};
    FieldCopy subject{};
};

FieldCopy copyHeaderField(const MessageHeader& header, std::size_t offset);
FieldCopies takeFieldCopies(const MessageHeader& header);

// Folds the search text and the copies it looks at, in place, and tells
// whether the searched field(s) contain the search text. For location ANY the
// copies after the first match are left as they were.
bool matchesLocation(uint8_t locationCode, FieldCopies& copies, char* searchText);

// The same test over a scan's records, with the search text folded (in
// place) and measured once, the first time a field is looked at, instead of
// once a record.
class FieldSearch {
  public:
    explicit FieldSearch(char* searchText) : text_(searchText) {}
    bool matches(uint8_t locationCode, FieldCopies& copies);
    // The same answer from the record's own bytes, with no copy taken or
    // folded: the text's first byte is looked for in either case, and the
    // rest compared only where it stands. Most records of a scan are passed
    // over on this answer alone.
    bool found(uint8_t locationCode, HeaderView header);

  private:
    // Asked at every record, folded the first time.
    std::string_view foldedText() {
        if (!folded_)
            fold();
        return {text_, length_};
    }
    void fold();

    char* text_;
    std::size_t length_ = 0;
    bool folded_ = false;
    // The folded text's first byte, and its other case, in every lane of a
    // vector: made once, looked for in every field of every record.
    alignas(16) std::array<char, 16> firstLanes_{};
    alignas(16) std::array<char, 16> otherLanes_{};
};
