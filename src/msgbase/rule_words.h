// The words of a rule line and what they mean, in one place: the location
// and criteria words with their codes and the status test each criteria word
// stands for. The word tables are the only list of the words: the decoder,
// the invalid-word alert, `--check` and the help all read them. Adding a
// criteria word touches this header (its code) and its source (its row, its
// status test).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using LocationCode = uint8_t;
using CriteriaCode = uint8_t;

inline constexpr LocationCode LOCATION_SUBJECT = 1;
inline constexpr LocationCode LOCATION_SENDER = 2;
inline constexpr LocationCode LOCATION_RECEIVER = 4;
inline constexpr LocationCode LOCATION_ANY = 255;

inline constexpr CriteriaCode CRITERIA_BAGGED = 1;
inline constexpr CriteriaCode CRITERIA_RECEIVED = 2;
inline constexpr CriteriaCode CRITERIA_ANY = 3;
inline constexpr CriteriaCode CRITERIA_BOTH_STAT = 4;
inline constexpr CriteriaCode CRITERIA_INCOMING = 8;
inline constexpr CriteriaCode CRITERIA_IN_RECEIVED = 16;
inline constexpr CriteriaCode CRITERIA_CHANGE_TO = 128;
inline constexpr CriteriaCode CRITERIA_KILL_ALL = 255;
// Every status passes, as for KILL_ALL; the scan keeps the rule's count of
// the newest matching messages and acts on the rest.
inline constexpr CriteriaCode CRITERIA_KEEP_LAST = 64;

// The largest count KEEP_LAST takes: one message per message number.
inline constexpr uint32_t KEEP_LAST_MOST = 65535;

// The code of a word, or 0 when the word is not valid.
LocationCode decodeLocationWord(const char* word);
CriteriaCode decodeCriteriaWord(const char* word);

// Whether the criteria word is followed on its line by a text of its own
// (CHANGE_TO's replacement): one space, then the rest of the line.
bool criteriaTakesText(const char* word);
// Whether the criteria word is followed on its line by a count of its own
// (KEEP_LAST's): the next word after the spaces that end it.
bool criteriaTakesCount(const char* word);
// The count a word gives: decimal digits only, 0 to KEEP_LAST_MOST; nothing
// for an empty word, a sign, any other character or a larger number.
std::optional<uint16_t> countOf(std::string_view word);
// The word of the table that takes a count, as the table spells it
// ("KEEP_LAST"), for the texts that name it.
const char* countWord();

// The valid words in table order, joined by `separator` with " or " before
// the last: "SUBJECT, SENDER, RECEIVER or ANY" for ", ".
std::string validLocationWords(const char* separator);
std::string validCriteriaWords(const char* separator);

// The lines the invalid-word alert shows under the word, as it draws them:
// the words of the list above joined by spaces, wrapped to the alert box.
// The criteria alert lists the words it always listed; a word added since
// (KEEP_LAST) is named by --check, the help and the documents.
std::vector<std::string> validLocationLines();
std::vector<std::string> validCriteriaLines();

// Whether a message's status byte passes the criteria.
bool passesCriteria(CriteriaCode criteriaCode, uint8_t status);
