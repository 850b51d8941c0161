// The rule words and their codes, the lists of them that the invalid-word
// alert and `--check` show, and the status test of each criteria word. How
// the alert draws its lines is the rule runner's, tested with it.
#include "msgbase/rule_words.h"

#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Checks the rule words through tables: each row pairs an input with the result expected, and a
// test walks the rows and names the failing one. The two parameterised suites cover decoding of
// location and criteria words, and the plain tests cover which criteria words take a text or a
// count after them, the count's range, and the printed lists. The last test runs a criteria code
// against a set of status bytes. The tests share no state that changes, so they can run in any
// order.
struct WordCase {
    const char* word;
    int code;  // 0: not valid
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// WordCase. With it a parameter is shown as its quoted word, which keeps the empty word and "
// SUBJECT" readable.
void PrintTo(const WordCase& c, std::ostream* os) {
    *os << '"' << c.word << '"';
}

class LocationWords : public ::testing::TestWithParam<WordCase> {};

// Case is ignored, and how much is compared differs by word: RECEIVE is enough for code 4, so
// RECEIVER and RECEIVED both pass, while SENDERS is refused although SUBJECTS and ANYTHING are
// accepted.
TEST_P(LocationWords, DecodeByPrefixOverTheComparedCharacters) {
    EXPECT_EQ(decodeLocationWord(GetParam().word), GetParam().code) << GetParam().word;
}

// White space counts as part of the word: a leading space breaks the match, but a trailing tab
// falls after the characters compared for SUBJECT and does no harm.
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

// The same word can differ from its location counterpart: ANY is 3 here and 255 there, and
// RECEIVED needs all eight letters here, so RECEIVE gives 0.
TEST_P(CriteriaWords, DecodeByPrefixOverTheWholeText) {
    EXPECT_EQ(decodeCriteriaWord(GetParam().word), GetParam().code) << GetParam().word;
}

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
                      WordCase{"SUBJECT", 0}, WordCase{"KEEP_LAST", 64}, WordCase{"keep_last", 64},
                      WordCase{"KEEP_LASTING", 64}, WordCase{"KEEP_LAS", 0},
                      WordCase{"KEEPLAST", 0}));

// The same prefix rule as in decoding holds here, so CHANGE_TOX takes a text too, while the
// shorter CHANGE does not.
TEST(CriteriaWords, OnlyChangeToTakesATextAfterIt) {
    for (const char* word : {"CHANGE_TO", "change_to", "CHANGE_TOX"})
        EXPECT_TRUE(criteriaTakesText(word)) << word;
    for (const char* word : {"KILL_ALL", "ANY", "CHANGE", "", "SUBJECT"})
        EXPECT_FALSE(criteriaTakesText(word)) << word;
}

TEST(CriteriaWords, OnlyKeepLastTakesACountAfterIt) {
    for (const char* word : {"KEEP_LAST", "keep_last", "KEEP_LAST5"})
        EXPECT_TRUE(criteriaTakesCount(word)) << word;
    for (const char* word : {"KILL_ALL", "CHANGE_TO", "KEEP_LAS", "", "ANY"})
        EXPECT_FALSE(criteriaTakesCount(word)) << word;
    // A count word must not also claim a text, or what follows it could be read in two ways.
    EXPECT_FALSE(criteriaTakesText("KEEP_LAST"));
    EXPECT_STREQ(countWord(), "KEEP_LAST");
}

TEST(CriteriaWords, ACountIsDecimalDigitsFromZeroTo65535) {
    struct Row {
        const char* word;
        int count;  // -1: no count
    };
    // Leading zeros are allowed, so length alone can't decide the range: "0065535" has seven
    // digits and is valid. 65536 and 4294967301 (2^32 + 5) would come out as 0 and 5 if they
    // wrapped in 16 or 32 bits, so both must be refused.
    const Row rows[] = {{"0", 0},          {"500", 500},  {"65535", 65535}, {"0065535", 65535},
                        {"00", 0},         {"65536", -1}, {"70000", -1},    {"99999999999", -1},
                        {"", -1},          {"five", -1},  {"-3", -1},       {"+3", -1},
                        {"5x", -1},        {"5\t", -1},   {" 5", -1},       {"1e3", -1},
                        {"4294967301", -1}};
    for (const Row& row : rows) {
        const auto count = countOf(row.word);
        // The sign is tested before the cast below, because -1 cast to uint16_t would be 65535, a
        // valid count.
        if (row.count < 0)
            EXPECT_FALSE(count.has_value()) << '"' << row.word << '"';
        else
            EXPECT_EQ(count, std::optional<uint16_t>(static_cast<uint16_t>(row.count))) << row.word;
    }
}

// The lists are the program's own texts: the alert box keeps the list it
// has always shown; `--check` and the help name every word.
TEST(WordLists, AsTheAlertAndTheCheckShowThem) {
    EXPECT_EQ(validLocationWords(", "), "SUBJECT, SENDER, RECEIVER or ANY");
    EXPECT_EQ(validCriteriaWords(", "),
              "BAGGED, RECEIVED, ANY, BOTH_STAT, INCOMING, IN_RECEIVED, CHANGE_TO, KILL_ALL or "
              "KEEP_LAST");
    EXPECT_EQ(validLocationLines(),
              (std::vector<std::string>{"\n\nSUBJECT SENDER RECEIVER or ANY\n"}));
    // KEEP_LAST is absent here although validCriteriaWords names it, so the two lists can't simply
    // be built from the same full set of words.
    EXPECT_EQ(validCriteriaLines(),
              (std::vector<std::string>{"\n\nBAGGED RECEIVED ANY BOTH_STAT INCOMING",
                                        "\nIN_RECEIVED CHANGE_TO or KILL_ALL\n"}));
}

// No line of the alert's list reaches the box's frame, however many words.
TEST(WordLists, AlertLinesFitTheBox) {
    for (const auto& lines : {validLocationLines(), validCriteriaLines()}) {
        for (const std::string& line : lines) {
            // The line breaks at both ends take no width and are left out. For the second criteria
            // line the text runs from index 1 to 33, which makes 33 characters against the limit
            // of 49.
            const std::size_t start = line.find_first_not_of('\n');
            const std::size_t end = line.find_last_not_of('\n');
            EXPECT_LE(end - start + 1, 49u) << line;
        }
    }
}

struct CriteriaRow {
    uint8_t code;
    const char* name;
    // Expected result for each status of kStatuses, '1' for passed.
    const char* passes;
};

// The first eight values are all combinations of the bits 0x01, 0x10 and 0x20; 0x02 has none of
// them and 0xFF has every bit. The order matters, since character i of a row's passes belongs to
// entry i here.
constexpr uint8_t kStatuses[] = {0x00, 0x01, 0x10, 0x11, 0x20, 0x21, 0x30, 0x31, 0x02, 0xFF};

TEST(CriteriaFilter, TableOverStatusBytesAndCodes) {
    // BOTH_STAT, for example, has '1' at indexes 3, 7 and 9, that is for 0x11, 0x31 and 0xFF, the
    // statuses with both 0x01 and 0x10 set. The last three codes pass whatever the status, even
    // 0x00.
    const CriteriaRow rows[] = {
        {CRITERIA_BAGGED, "BAGGED", "0011001101"},
        {CRITERIA_RECEIVED, "RECEIVED", "0101010101"},
        {CRITERIA_ANY, "ANY", "0111011101"},
        {CRITERIA_BOTH_STAT, "BOTH_STAT", "0001000101"},
        {CRITERIA_INCOMING, "INCOMING", "0000111101"},
        {CRITERIA_IN_RECEIVED, "IN_RECEIVED", "0000010101"},
        {CRITERIA_CHANGE_TO, "CHANGE_TO", "1111111111"},
        {CRITERIA_KILL_ALL, "KILL_ALL", "1111111111"},
        {CRITERIA_KEEP_LAST, "KEEP_LAST", "1111111111"},
    };
    for (const CriteriaRow& row : rows) {
        for (std::size_t i = 0; i < std::size(kStatuses); ++i) {
            // The cast to int makes the stream print a number; a uint8_t would come out as a
            // character.
            EXPECT_EQ(passesCriteria(row.code, kStatuses[i]), row.passes[i] == '1')
                << row.name << " with status 0x" << std::hex << int(kStatuses[i]);
        }
    }
}

}  // namespace
