#include "msgbase/matching.h"

#include <cstring>

#include "config/rule_words.h"

namespace {

bool has(uint8_t status, uint8_t bits) {
    return (status & bits) == bits;
}

bool foldedContains(FieldCopy& copy, char* searchText) {
    foldUpper(searchText);
    foldUpper(copy.data());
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

void foldUpper(char* text) {
    for (; *text != '\0'; ++text) {
        if (*text >= 'a' && *text <= 'z')
            *text = static_cast<char>(*text - 'a' + 'A');
    }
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

bool passesCriteria(uint8_t criteriaCode, uint8_t status) {
    if (criteriaCode == CRITERIA_KILL_ALL)
        return true;
    if ((criteriaCode & CRITERIA_BOTH_STAT) && !has(status, statusReceived | statusBagged))
        return false;
    // ANY asks for either flag, not both, so it is settled before the single tests.
    if (has(criteriaCode, CRITERIA_ANY))
        return (status & (statusReceived | statusBagged)) != 0;
    if ((criteriaCode & CRITERIA_RECEIVED) && !has(status, statusReceived))
        return false;
    if ((criteriaCode & CRITERIA_BAGGED) && !has(status, statusBagged))
        return false;
    if ((criteriaCode & CRITERIA_INCOMING) && !has(status, statusIncoming))
        return false;
    if ((criteriaCode & CRITERIA_IN_RECEIVED) && !has(status, statusIncoming | statusReceived))
        return false;
    return true;
}
