// The location and criteria words of a rule, their codes, and the status
// test of each criteria word.
#include "msgbase/rule_words.h"

#include <cstddef>
#include <string>
#include <vector>

#include "msgbase/keyword.h"
#include "msgbase/message_header.h"

namespace {

// What follows a criteria word on its line.
enum class WordValue : uint8_t {
    None,   // nothing the rule reads: the rest of the line is a comment
    Text,   // one space, then the rest of the line is the word's text
    Count,  // after the spaces, the next word is a count; the rest a comment
};

// Whether the invalid-word alert lists the word: the alert keeps the list
// it always showed.
enum class InAlert : uint8_t { Listed, NotListed };

struct WordRow {
    const char* text;
    std::size_t comparedChars;
    uint8_t code;
    WordValue value;
    InAlert inAlert = InAlert::Listed;
};

// SENDER is compared over 7 characters, its end included, so only SENDER
// itself is accepted; RECEIVER over 7 accepts every word beginning RECEIVE.
constexpr WordRow LOCATION_WORDS[] = {
    {"SUBJECT", 7, LOCATION_SUBJECT, WordValue::None},
    {"SENDER", 7, LOCATION_SENDER, WordValue::None},
    {"RECEIVER", 7, LOCATION_RECEIVER, WordValue::None},
    {"ANY", 3, LOCATION_ANY, WordValue::None},
};

// In the order the words are tried and listed.
constexpr WordRow CRITERIA_WORDS[] = {
    {"BAGGED", 6, CRITERIA_BAGGED, WordValue::None},
    {"RECEIVED", 8, CRITERIA_RECEIVED, WordValue::None},
    {"ANY", 3, CRITERIA_ANY, WordValue::None},
    {"BOTH_STAT", 9, CRITERIA_BOTH_STAT, WordValue::None},
    {"INCOMING", 8, CRITERIA_INCOMING, WordValue::None},
    {"IN_RECEIVED", 11, CRITERIA_IN_RECEIVED, WordValue::None},
    {"CHANGE_TO", 9, CRITERIA_CHANGE_TO, WordValue::Text},
    {"KILL_ALL", 8, CRITERIA_KILL_ALL, WordValue::None},
    {"KEEP_LAST", 9, CRITERIA_KEEP_LAST, WordValue::Count, InAlert::NotListed},
};

// The alert box's text rows are 49 columns wide (the box stands on columns
// 15 to 65, its frame included); a line of the list never reaches the frame.
constexpr std::size_t ALERT_TEXT_WIDTH = 49;

template <std::size_t N>
const WordRow* rowOf(const char* word, const WordRow (&table)[N]) {
    for (const WordRow& row : table) {
        if (keywordMatches(word, row.text, row.comparedChars))
            return &row;
    }
    return nullptr;
}

template <std::size_t N>
uint8_t decodeByTable(const char* word, const WordRow (&table)[N]) {
    const WordRow* row = rowOf(word, table);
    return row == nullptr ? 0 : row->code;
}

template <std::size_t N>
std::string listOf(const WordRow (&table)[N], const char* separator) {
    std::string list;
    for (std::size_t i = 0; i < N; ++i) {
        if (i != 0)
            list += i + 1 == N ? " or " : separator;
        list += table[i].text;
    }
    return list;
}

// The list with spaces between its words, broken before a word that would
// run past the box's width ("or" stays with the last word); the first line
// starts two rows below the invalid word, the last ends with a line break.
template <std::size_t N>
std::vector<std::string> alertLinesOf(const WordRow (&table)[N]) {
    std::vector<const char*> words;
    for (const WordRow& row : table) {
        if (row.inAlert == InAlert::Listed)
            words.push_back(row.text);
    }
    const std::size_t count = words.size();
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string word = std::string(i + 1 == count && count > 1 ? "or " : "") + words[i];
        if (!line.empty() && line.size() + 1 + word.size() > ALERT_TEXT_WIDTH) {
            lines.push_back((lines.empty() ? "\n\n" : "\n") + line);
            line.clear();
        }
        line += line.empty() ? word : " " + word;
    }
    lines.push_back((lines.empty() ? "\n\n" : "\n") + line + "\n");
    return lines;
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

bool criteriaTakesText(const char* word) {
    const WordRow* row = rowOf(word, CRITERIA_WORDS);
    return row != nullptr && row->value == WordValue::Text;
}

bool criteriaTakesCount(const char* word) {
    const WordRow* row = rowOf(word, CRITERIA_WORDS);
    return row != nullptr && row->value == WordValue::Count;
}

std::optional<uint16_t> countOf(std::string_view word) {
    if (word.empty())
        return std::nullopt;
    uint32_t count = 0;
    for (const char c : word) {
        if (c < '0' || c > '9')
            return std::nullopt;
        count = count * 10 + static_cast<uint32_t>(c - '0');
        // Leading zeros are digits like any other; a value past the largest
        // is refused before it could overflow.
        if (count > KEEP_LAST_MOST)
            return std::nullopt;
    }
    return static_cast<uint16_t>(count);
}

const char* countWord() {
    for (const WordRow& row : CRITERIA_WORDS) {
        if (row.value == WordValue::Count)
            return row.text;
    }
    return "";
}

std::string validLocationWords(const char* separator) {
    return listOf(LOCATION_WORDS, separator);
}

std::string validCriteriaWords(const char* separator) {
    return listOf(CRITERIA_WORDS, separator);
}

std::vector<std::string> validLocationLines() {
    return alertLinesOf(LOCATION_WORDS);
}

std::vector<std::string> validCriteriaLines() {
    return alertLinesOf(CRITERIA_WORDS);
}

bool passesCriteria(CriteriaCode criteriaCode, uint8_t status) {
    if (criteriaCode == CRITERIA_KILL_ALL || criteriaCode == CRITERIA_KEEP_LAST)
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
