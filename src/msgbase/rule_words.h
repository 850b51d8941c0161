// The words of a rule line and what they mean, in one place: the location
// and criteria words with their codes, the lines that list them when a word
// is not valid, and the status test each criteria word stands for. Adding a
// criteria word touches this header (its code) and its source (its row, its
// place in the list, its test).
#pragma once

#include <cstdint>
#include <span>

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

// The lines the invalid-word alert shows under the word, as it draws them.
std::span<const char* const> validLocationLines();
std::span<const char* const> validCriteriaLines();

// Whether a message's status byte passes the criteria.
bool passesCriteria(CriteriaCode criteriaCode, uint8_t status);
