#include "msgbase/matching.h"

#include <cstring>

#include "msgbase/rule_words.h"
#include "platform/ascii.h"

namespace {

bool foldedContains(FieldCopy& copy, char* searchText) {
    platform::foldAsciiUpper(searchText);
    platform::foldAsciiUpper(copy.data());
    return std::strstr(copy.data(), searchText) != nullptr;
}

}  // namespace

FieldCopy copyHeaderField(const MessageHeader& header, std::size_t offset) {
    FieldCopy copy{};
    for (std::size_t i = 0; i < HEADER_TEXT_FIELD; ++i) {
        const char c = static_cast<char>(header.bytes[offset + i]);
        if (c == '\0')
            break;
        copy[i] = c;
    }
    return copy;
}

FieldCopies takeFieldCopies(const MessageHeader& header) {
    return {copyHeaderField(header, HEADER_SENDER), copyHeaderField(header, HEADER_RECEIVER),
            copyHeaderField(header, HEADER_SUBJECT)};
}

bool matchesLocation(uint8_t locationCode, FieldCopies& copies, char* searchText) {
    if (locationCode == LOCATION_ANY) {
        return foldedContains(copies.sender, searchText) ||
               foldedContains(copies.receiver, searchText) ||
               foldedContains(copies.subject, searchText);
    }
    if ((locationCode & LOCATION_SUBJECT) && !foldedContains(copies.subject, searchText))
        return false;
    if ((locationCode & LOCATION_SENDER) && !foldedContains(copies.sender, searchText))
        return false;
    if ((locationCode & LOCATION_RECEIVER) && !foldedContains(copies.receiver, searchText))
        return false;
    return true;
}
