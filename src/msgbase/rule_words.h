// The words of a rule line and what they mean, in one place: the location
// and criteria words with their codes and the status test each criteria word
// stands for. The word tables are the only list of the words: the decoder,
// the invalid-word alert and `--check` all read them. Adding a criteria word
// touches this header (its code) and its source (its row, its status test).
#pragma once

#include <cstdint>
#include <string>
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

// The code of a word, or 0 when the word is not valid.
LocationCode decodeLocationWord(const char* word);
CriteriaCode decodeCriteriaWord(const char* word);

// Whether the criteria word is followed on its line by a text of its own
// (CHANGE_TO's replacement): one space, then the rest of the line.
bool criteriaTakesText(const char* word);

// The valid words in table order, joined by `separator` with " or " before
// the last: "SUBJECT, SENDER, RECEIVER or ANY" for ", ".
std::string validLocationWords(const char* separator);
std::string validCriteriaWords(const char* separator);

// The lines the invalid-word alert shows under the word, as it draws them:
// the words of the list above joined by spaces, wrapped to the alert box.
std::vector<std::string> validLocationLines();
std::vector<std::string> validCriteriaLines();

// Whether a message's status byte passes the criteria.
bool passesCriteria(CriteriaCode criteriaCode, uint8_t status);
