// Rule words and their codes.
#pragma once

#include <cstdint>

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

// Decodes the words of CurrentRule and runs scanArea: 1 for an invalid word
// (after its message), else scanArea's result.
int runRule();
