// A rule as the rule file and the area directory give it: the area it runs
// over, the text it searches for, where and among which messages, for a
// header change the new text, and for a count cap the count. The texts are held in fields of the
// widths the rule file allows, cut as they always were, so a rule reads the same however it reaches
// the scan.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

inline constexpr std::size_t AREA_PATH_CHARS = 99;
inline constexpr std::size_t SEARCH_TEXT_CHARS = 30;
inline constexpr std::size_t LOCATION_WORD_CHARS = 9;
inline constexpr std::size_t CRITERIA_WORD_CHARS = 11;
inline constexpr std::size_t CHANGE_TO_TEXT_CHARS = 30;
inline constexpr std::size_t COUNT_TEXT_CHARS = 30;

struct Rule {
    std::array<char, AREA_PATH_CHARS + 1> areaPath{};
    std::array<char, SEARCH_TEXT_CHARS + 1> searchText{};
    std::array<char, LOCATION_WORD_CHARS + 1> locationWord{};
    std::array<char, CRITERIA_WORD_CHARS + 1> criteriaWord{};
    std::array<char, CHANGE_TO_TEXT_CHARS + 1> changeToText{};
    // For a word that takes a count (KEEP_LAST): the word after it on its
    // line as written, cut to fit (empty when there is none), and the count
    // it gives, nothing when it is no count. Each such rule sets both.
    std::array<char, COUNT_TEXT_CHARS + 1> countText{};
    std::optional<uint16_t> count;
    // The whole area path, backslash included, when it is longer than
    // areaPath holds; areaPath then holds only its beginning, for the status
    // panel. Empty while areaPath holds the whole path. Such an area is never
    // scanned: its path cut to fit would name another area, often its parent.
    std::string overlongAreaPath;
};

// Copies text into a fixed field, cut to the field's characters, NUL-terminated.
template <std::size_t N>
void storeField(std::array<char, N>& field, std::string_view text) {
    std::size_t n = text.size() < N - 1 ? text.size() : N - 1;
    for (std::size_t i = 0; i < n; ++i)
        field[i] = text[i];
    field[n] = '\0';
}

// The text of a field up to its NUL.
template <std::size_t N>
std::string fieldText(const std::array<char, N>& field) {
    std::size_t n = 0;
    while (n < N && field[n] != '\0')
        ++n;
    return std::string(field.data(), n);
}

// Stores an area's directory as written into rule.areaPath, with a backslash
// appended unless it ends in one; one too long for the field is kept whole in
// overlongAreaPath instead of being cut.
void storeAreaPath(Rule& rule, std::string_view pathAsWritten);

// The area path to open: the whole one, however long.
std::string wholeAreaPath(const Rule& rule);

// The texts one rule line gives (search text, location, criteria, the
// change-to text and the count), leaving the area as it is.
void takeRuleTexts(Rule& into, const Rule& from);
