// The location and criteria words of a rule, their codes, and running a rule
// over the area in CurrentRule.
#include "config/rule_words.h"

#include <cstddef>
#include <iterator>

#include "config/current_rule.h"
#include "config/keyword.h"
#include "msgbase/area_scan.h"
#include "platform/console.h"
#include "platform/runtime.h"
#include "screens/alert.h"
#include "screens/layout.h"
#include "winkit/colors.h"
#include "winkit/screen_window.h"

namespace {

constexpr int INVALID_WORD_PAUSE_MS = 4000;

// One accepted word: only the first comparedChars characters count, and code must not be 0, which
// decodeByTable returns for no match.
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

// Each length here stops short of the word's end, so longer words pass too: ANYTHING agrees with
// ANY over 3 characters and gives CRITERIA_ANY.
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

// The first row that matches wins, so a row whose compared part begins another row's word must
// stand after it. N comes from the array itself, so a row can be added without changing a count.
template <std::size_t N>
uint8_t decodeByTable(const char* word, const WordRow (&table)[N]) {
    for (const WordRow& row : table) {
        if (keywordMatches(word, row.text, row.comparedChars))
            return row.code;
    }
    return 0;
}

// Holds the run for INVALID_WORD_PAUSE_MS, 4 seconds, so the message can be read before the status
// panel is refreshed.
void showInvalidWord(const char* word, const char* const* validWordLines, std::size_t lineCount) {
    showAlertBox();
    playToneCue(3);
    platform::conTextColor(WHITE);
    CenterLine("Error! Invalid Variable\n");
    platform::conTextColor(LIGHT_CYAN);
    CenterLine(word);
    platform::conTextColor(YELLOW);
    for (std::size_t i = 0; i < lineCount; ++i)
        CenterLine(validWordLines[i]);
    CenterLine("Are The Valid Variables");
    platform::waitMs(INVALID_WORD_PAUSE_MS);
    refreshStatusPanel(nullptr);
}

constexpr const char* VALID_LOCATION_LINES[] = {"\n\nSUBJECT SENDER RECEIVER or ANY\n"};
constexpr const char* VALID_CRITERIA_LINES[] = {"\n\nBAGGED RECEIVED ANY BOTH_STAT INCOMING",
                                                "\nIN_RECEIVED CHANGE_TO or KILL_ALL\n"};

}  // namespace

LocationCode decodeLocationWord(const char* word) {
    return decodeByTable(word, LOCATION_WORDS);
}

CriteriaCode decodeCriteriaWord(const char* word) {
    return decodeByTable(word, CRITERIA_WORDS);
}

// The location is judged first, so a rule with two bad words reports only that one. SENDERS, for
// example, differs from SENDER at the seventh character, decodes to 0, and the rule ends here with
// 1, no area scanned.
int runRule() {
    const LocationCode location = decodeLocationWord(CurrentRule.locationWord.data());
    if (location == 0) {
        showInvalidWord(CurrentRule.locationWord.data(), VALID_LOCATION_LINES,
                        std::size(VALID_LOCATION_LINES));
        return 1;
    }
    const CriteriaCode criteria = decodeCriteriaWord(CurrentRule.criteriaWord.data());
    if (criteria == 0) {
        showInvalidWord(CurrentRule.criteriaWord.data(), VALID_CRITERIA_LINES,
                        std::size(VALID_CRITERIA_LINES));
        return 1;
    }
    // Both codes are nonzero from here on.
    return scanArea(location, criteria);
}
