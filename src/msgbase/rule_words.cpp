// The location and criteria words of a rule, their codes, and the status
// test of each criteria word.
#include "msgbase/rule_words.h"

#include <cstddef>

#include "msgbase/keyword.h"
#include "msgbase/message_header.h"

namespace {

struct WordRow {
    const char* text;
    std::size_t comparedChars;
    uint8_t code;
};

// SENDER is compared over 7 characters, its end included, so only SENDER
// itself is accepted; RECEIVER over 7 accepts every word beginning RECEIVE.
constexpr WordRow LOCATION_WORDS[] = {
    {"SUBJECT", 7, LOCATION_SUBJECT},
    {"SENDER", 7, LOCATION_SENDER},
    {"RECEIVER", 7, LOCATION_RECEIVER},
    {"ANY", 3, LOCATION_ANY},
};

constexpr WordRow CRITERIA_WORDS[] = {
    {"BAGGED", 6, CRITERIA_BAGGED},
    {"RECEIVED", 8, CRITERIA_RECEIVED},
    {"ANY", 3, CRITERIA_ANY},
    {"BOTH_STAT", 9, CRITERIA_BOTH_STAT},
    {"INCOMING", 8, CRITERIA_INCOMING},
    {"IN_RECEIVED", 11, CRITERIA_IN_RECEIVED},
    {"CHANGE_TO", 9, CRITERIA_CHANGE_TO},
    {"KILL_ALL", 8, CRITERIA_KILL_ALL},
};

constexpr const char* VALID_LOCATION_LINES[] = {"\n\nSUBJECT SENDER RECEIVER or ANY\n"};
constexpr const char* VALID_CRITERIA_LINES[] = {"\n\nBAGGED RECEIVED ANY BOTH_STAT INCOMING",
                                                "\nIN_RECEIVED CHANGE_TO or KILL_ALL\n"};

template <std::size_t N>
uint8_t decodeByTable(const char* word, const WordRow (&table)[N]) {
    for (const WordRow& row : table) {
        if (keywordMatches(word, row.text, row.comparedChars))
            return row.code;
    }
    return 0;
}

bool has(uint8_t status, uint8_t bits) {
    return (status & bits) == bits;
}

}  // namespace

LocationCode decodeLocationWord(const char* word) {
    return decodeByTable(word, LOCATION_WORDS);
}

CriteriaCode decodeCriteriaWord(const char* word) {
    return decodeByTable(word, CRITERIA_WORDS);
}

std::span<const char* const> validLocationLines() {
    return VALID_LOCATION_LINES;
}

std::span<const char* const> validCriteriaLines() {
    return VALID_CRITERIA_LINES;
}

bool passesCriteria(CriteriaCode criteriaCode, uint8_t status) {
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
