// The rule words and their codes, and runRule's messages for invalid words.
#include "config/rule_words.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "config/config_fixture.h"

namespace {

struct WordCase {
    const char* word;
    int code;  // 0: not valid
};

void PrintTo(const WordCase& c, std::ostream* os) {
    *os << '"' << c.word << '"';
}

class LocationWords : public ::testing::TestWithParam<WordCase> {};

TEST_P(LocationWords, DecodeByPrefixOverTheComparedCharacters) {
    EXPECT_EQ(decodeLocationWord(GetParam().word), GetParam().code) << GetParam().word;
}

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

class RunRuleTest : public ConfigTest {
  protected:
    void setWords(const char* location, const char* criteria) {
        storeField(CurrentRule.areaPath, "C:\\BBS\\AREA1\\");
        storeField(CurrentRule.searchText, "for sale");
        storeField(CurrentRule.locationWord, location);
        storeField(CurrentRule.criteriaWord, criteria);
    }

    std::string atPauseRow(int row) const {
        return testhelp::frameRow(frameAtLastPause(), row, 16, 64);
    }

    static bool contains(const std::string& text, const char* part) {
        return text.find(part) != std::string::npos;
    }
};

TEST_F(RunRuleTest, ValidWordsRunTheScanAndPassOnItsResult) {
    setWords("receivED", "change_to");
    for (int scripted : {0, 1, 2}) {
        scanstub::results = {scripted};
        EXPECT_EQ(runRule(), scripted);
    }
    ASSERT_EQ(scanstub::calls.size(), 3u);
    EXPECT_EQ(scanstub::calls[0].locationCode, 4);
    EXPECT_EQ(scanstub::calls[0].criteriaCode, 128);
    EXPECT_TRUE(tp.clock.waitsMs.empty());
    // The words are read, never changed.
    EXPECT_STREQ(CurrentRule.locationWord.data(), "receivED");
    EXPECT_STREQ(CurrentRule.criteriaWord.data(), "change_to");
}

TEST_F(RunRuleTest, InvalidLocationWord_BoxToneTextPauseThenPanel) {
    showRunWindows();
    recorder.frames.clear();
    setWords("SENDERS", "KILL_ALL");

    EXPECT_EQ(runRule(), 1);

    EXPECT_TRUE(scanstub::calls.empty());
    // Cue 3: five rising tones of 150 ms, then the 4000 ms pause.
    EXPECT_EQ(tp.clock.waitsMs, (std::vector<int>{150, 150, 150, 150, 150, 4000}));
    std::vector<int> hz;
    for (const auto& tone : recorder.tones)
        hz.push_back(tone.hz);
    EXPECT_EQ(hz, (std::vector<int>{150, 200, 250, 300, 350, 0}));
    // The box is up while the tone plays, its text is not yet written.
    ASSERT_FALSE(recorder.frames.empty());
    const auto& atFirstTone = recorder.frames.front();
    EXPECT_EQ(atFirstTone[2 * 80 + 14].ch, 201);  // the box's top-left corner
    EXPECT_EQ(testhelp::frameRow(atFirstTone, 4, 16, 64), std::string(49, ' '));
    // At the pause the message stands in the box.
    EXPECT_TRUE(contains(atPauseRow(4), "Error! Invalid Variable"));
    const auto wordAt = atPauseRow(5).find("SENDERS");
    ASSERT_NE(wordAt, std::string::npos);
    EXPECT_EQ(frameAtLastPause()[4 * 80 + 15 + wordAt].attr, 0x4B);  // light cyan on red
    EXPECT_TRUE(contains(atPauseRow(7), "SUBJECT SENDER RECEIVER or ANY"));
    EXPECT_TRUE(contains(atPauseRow(8), "Are The Valid Variables"));
    // Afterwards the panel is repainted over the box.
    EXPECT_FALSE(contains(tp.rowText(4, 16, 64), "Error!"));
    EXPECT_TRUE(contains(tp.rowText(5, 13, 67), "CULLWARD 3.1"));
}

TEST_F(RunRuleTest, InvalidCriteriaWordShowsTheCriteriaList) {
    setWords("SUBJECT", "IN_RECEIVE");
    EXPECT_EQ(runRule(), 1);
    EXPECT_TRUE(scanstub::calls.empty());
    EXPECT_TRUE(contains(atPauseRow(5), "IN_RECEIVE"));
    EXPECT_TRUE(contains(atPauseRow(7), "BAGGED RECEIVED ANY BOTH_STAT INCOMING"));
    EXPECT_TRUE(contains(atPauseRow(8), "IN_RECEIVED CHANGE_TO or KILL_ALL"));
    EXPECT_TRUE(contains(atPauseRow(9), "Are The Valid Variables"));
    EXPECT_EQ(tp.clock.waitsMs.back(), 4000);
}

TEST_F(RunRuleTest, BothWordsInvalidShowsOnlyTheLocationMessage) {
    setWords("", "NONSENSE");
    EXPECT_EQ(runRule(), 1);
    EXPECT_EQ(std::count(tp.clock.waitsMs.begin(), tp.clock.waitsMs.end(), 4000), 1);
    for (const auto& text : framesText())
        EXPECT_FALSE(contains(text, "BAGGED RECEIVED"));
    EXPECT_TRUE(contains(atPauseRow(7), "SUBJECT SENDER RECEIVER or ANY"));
}

}  // namespace
