/*
 * Judges one rule of a block as it was read and gives its caller at most one problem per rule. The
 * tests run in a fixed order (NUL byte, tab, location word, criteria word, count), and the first
 * that hits decides both the message and the verdict. Stop is kept for mistakes that shift the
 * lines after them, Said for those that stay within their rule. A rule after this one is looked at
 * only to tell a missing word line from a misspelt word.
 */
#include "run/rule_lines_check.h"

#include <array>
#include <cstddef>
#include <string_view>

#include "msgbase/keyword.h"
#include "msgbase/rule_words.h"

namespace {

std::string invalidLocation(const Rule& rule) {
    return "invalid location word '" + fieldText(rule.locationWord) + "' (" +
           validLocationWords(", ") + ")";
}

std::string invalidCriteria(const Rule& rule) {
    return "invalid criteria word '" + fieldText(rule.criteriaWord) + "' (" +
           validCriteriaWords(", ") + ")";
}

// As a run says it, with what a count must be.
std::string invalidCount(const Rule& rule) {
    return "invalid count '" + fieldText(rule.countText) + "' after " + countWord() +
           " (a number from 0 to " + std::to_string(KEEP_LAST_MOST) +
           " on the same line); its rule is passed over";
}

// Whether a text reads as a word line: a valid location word, then a valid
// criteria word, as the reader would cut them.
bool readsAsWordLine(std::string_view text) {
    // With "SUBJECT ANY", end1 is 7 and start2 is 8. No space follows, so the length handed to
    // substr is far too large, and substr cuts it at the end of the text, giving "ANY".
    const std::size_t end1 = text.find(' ');
    if (end1 == std::string_view::npos)
        return false;
    const std::size_t start2 = text.find_first_not_of(' ', end1);
    if (start2 == std::string_view::npos)
        return false;
    const std::string_view second = text.substr(start2, text.find(' ', start2) - start2);
    // The decoders take a bare pointer, and a piece of a string_view has no terminator, so both
    // words go through a Rule's own fields first.
    Rule words;
    storeField(words.locationWord, text.substr(0, end1));
    storeField(words.criteriaWord, second);
    return decodeLocationWord(words.locationWord.data()) != 0 &&
           decodeCriteriaWord(words.criteriaWord.data()) != 0;
}

bool isEndWord(const std::array<char, LOCATION_WORD_CHARS + 1>& word) {
    return keywordMatches(word.data(), "END", 3);
}

class RuleLines {
  public:
    RuleLines(const std::string& file, CheckProblems& problems)
        : file_(file), problems_(problems) {}

    // next: the rule after it in the block, if any.
    RuleVerdict check(const Rule& rule, const RuleSource& source, const Rule* next) {
        // Comes first because runBlock also passes over such a rule before its words are looked
        // at.
        if (source.nulLine != 0) {
            problems_.error(file_, source.nulLine,
                            "line holds a NUL byte; its rule is passed over and picks nothing");
            return RuleVerdict::Said;
        }
        // Comes before the word tests, as a tab inside a word can be what makes that word invalid;
        // the message then names the tab.
        if (source.tabLine != 0)
            return tab(rule, source);
        if (decodeLocationWord(rule.locationWord.data()) == 0)
            return location(rule, source, next);
        if (decodeCriteriaWord(rule.criteriaWord.data()) == 0)
            return criteria(rule, source);
        // Needs a valid criteria word, so it stands last. A bad count harms only its own rule, and
        // the lines after it stay in step.
        if (criteriaTakesCount(rule.criteriaWord.data()) && !rule.count) {
            problems_.error(file_, source.criteriaLine, invalidCount(rule));
            return RuleVerdict::Said;
        }
        return RuleVerdict::Fine;
    }

  private:
    // A tab only after a word that is valid all the same ("SUBJECT<tab> ANY")
    // changes nothing the rule does; one between two words swallows the
    // second, or makes the word invalid.
    RuleVerdict tab(const Rule& rule, const RuleSource& source) {
        const std::string& word = source.tabWord;
        // Differing line numbers mean the word line gave only one word and the reader went on to
        // the next line for the criteria.
        const bool spills = source.criteriaLine != source.wordLine;
        // True when nothing but tabs follows the first tab: "SUBJECT<tab>" passes, while
        // "SUBJECT<tab>ANY" does not, because of the "A" after the tab.
        const bool onlyTrailing =
            word.find_first_not_of('\t', word.find('\t')) == std::string::npos;
        if (onlyTrailing && !spills && decodeLocationWord(rule.locationWord.data()) != 0 &&
            decodeCriteriaWord(rule.criteriaWord.data()) != 0) {
            problems_.warning(file_, source.tabLine,
                              "a tab after the word '" + word +
                                  "': only a space separates words; the rule runs as written");
            // Said covers a mere warning too, so this verdict alone does not mean that the rule
            // fails.
            return RuleVerdict::Said;
        }
        std::string what = "a tab between words: only a space separates words, so '" + word +
                           "' is read as one word";
        if (spills)
            what += ", and the criteria word is taken from the next line";
        problems_.error(file_, source.tabLine, what);
        // After a spill the next line is already used up as a criteria word, so whatever follows
        // is read one line off.
        return spills ? RuleVerdict::Stop : RuleVerdict::Said;
    }

    RuleVerdict location(const Rule& rule, const RuleSource& source, const Rule* next) {
        // The three tests for a missing word line come before the plain invalid word, and point at
        // the search line, where the gap is.
        if (isEndWord(rule.locationWord)) {
            problems_.error(file_, source.searchLine,
                            "no word line after this search line: the END line below is read as "
                            "its words, so the block does not end there");
            return RuleVerdict::Stop;
        }
        if (rule.locationWord[0] == '\0') {
            problems_.error(file_, source.searchLine,
                            "no word line after this search line: the line after it is empty or "
                            "missing");
            return RuleVerdict::Stop;
        }
        // Say the search line "wel" lacks its word line and "bob smith" with "SUBJECT ANY"
        // follows. Then "bob" and "smith" are taken as words, and "SUBJECT ANY" turns up as the
        // next rule's search text, which gives the slip away.
        if (next != nullptr && readsAsWordLine(fieldText(next->searchText))) {
            problems_.error(file_, source.searchLine,
                            "no word line after this search line: line " +
                                std::to_string(source.wordLine) +
                                " is read as its words, and the lines after it out of step");
            return RuleVerdict::Stop;
        }
        // As a run, which looks at the criteria word only once the location
        // word is valid.
        problems_.error(file_, source.wordLine, invalidLocation(rule));
        return RuleVerdict::Said;
    }

    RuleVerdict criteria(const Rule& rule, const RuleSource& source) {
        // An END on the word line itself is just an invalid criteria word; only one taken from a
        // later line has swallowed the block's end.
        if (source.criteriaLine != source.wordLine &&
            keywordMatches(rule.criteriaWord.data(), "END", 3)) {
            problems_.error(file_, source.wordLine,
                            "word line without its criteria word: the END line below is read as "
                            "it, so the block does not end there");
            return RuleVerdict::Stop;
        }
        problems_.error(file_, source.criteriaLine, invalidCriteria(rule));
        return RuleVerdict::Said;
    }

    // Held by reference, so an object must not outlive the call that made it; checkRuleLines uses
    // a temporary.
    const std::string& file_;
    CheckProblems& problems_;
};

}  // namespace

RuleVerdict checkRuleLines(const Rule& rule, const RuleSource& source, const Rule* next,
                           const std::string& ruleFile, CheckProblems& problems) {
    return RuleLines(ruleFile, problems).check(rule, source, next);
}
