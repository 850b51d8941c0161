// The rule words and their codes. What an invalid word shows is the rule
// runner's, tested with it.
#include "msgbase/rule_words.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

// One table row: the text given to a decoder and the code expected back, where 0 is the answer for
// a word that must be rejected.
struct WordCase {
    const char* word;
    int code;  // 0: not valid
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// WordCase. The quotes keep an empty word, or one with a leading blank, readable in a failure.
void PrintTo(const WordCase& c, std::ostream* os) {
    *os << '"' << c.word << '"';
}

class LocationWords : public ::testing::TestWithParam<WordCase> {};

TEST_P(LocationWords, DecodeByPrefixOverTheComparedCharacters) {
    EXPECT_EQ(decodeLocationWord(GetParam().word), GetParam().code) << GetParam().word;
}

// The near misses pin how many characters count: SUBJEC gives 0 and SUBJECTS gives 1, so seven
// decide. SENDERS gives 0 because its seventh character is compared too, while ANY needs just
// three. A leading blank is not skipped.
INSTANTIATE_TEST_SUITE_P(
    Table, LocationWords,
    ::testing::Values(WordCase{"SUBJECT", 1}, WordCase{"subject", 1}, WordCase{"Subject", 1},
                      WordCase{"SUBJECTS", 1}, WordCase{"SUBJEC", 0}, WordCase{"SENDER", 2},
                      WordCase{"sender", 2}, WordCase{"SENDERS", 0}, WordCase{"SEND", 0},
                      WordCase{"RECEIVER", 4}, WordCase{"RECEIVED", 4}, WordCase{"RECEIVE", 4},
                      WordCase{"receivers", 4}, WordCase{"RECEIV", 0}, WordCase{"ANY", 255},
                      WordCase{"ANYTHING", 255}, WordCase{"any", 255}, WordCase{"AN", 0},
                      WordCase{"", 0}, WordCase{"KILL_ALL", 0}, WordCase{" SUBJECT", 0},
                      WordCase{"SUBJECT\t", 1}));

class CriteriaWords : public ::testing::TestWithParam<WordCase> {};

TEST_P(CriteriaWords, DecodeByPrefixOverTheWholeText) {
    EXPECT_EQ(decodeCriteriaWord(GetParam().word), GetParam().code) << GetParam().word;
}

// RECEIVE is rejected here though the location table accepts it, because all eight letters of
// RECEIVED must match. BOTH_STAT is enough for code 4, so both_status passes as well.
INSTANTIATE_TEST_SUITE_P(
    Table, CriteriaWords,
    ::testing::Values(WordCase{"BAGGED", 1}, WordCase{"bagged", 1}, WordCase{"BAGGEDX", 1},
                      WordCase{"BAGGE", 0}, WordCase{"RECEIVED", 2}, WordCase{"Received", 2},
                      WordCase{"RECEIVE", 0}, WordCase{"ANY", 3}, WordCase{"ANYTHING", 3},
                      WordCase{"BOTH_STAT", 4}, WordCase{"both_status", 4}, WordCase{"BOTH_STA", 0},
                      WordCase{"INCOMING", 8}, WordCase{"INCOMIN", 0}, WordCase{"IN_RECEIVED", 16},
                      WordCase{"in_received", 16}, WordCase{"IN_RECEIVE", 0},
                      WordCase{"CHANGE_TO", 128}, WordCase{"change_to", 128},
                      WordCase{"CHANGE_TOX", 128}, WordCase{"CHANGE", 0}, WordCase{"KILL_ALL", 255},
                      WordCase{"KILL_ALLX", 255}, WordCase{"KILLALL", 0}, WordCase{"", 0},
                      WordCase{"SUBJECT", 0}));

}  // namespace
