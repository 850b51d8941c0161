// The rule-file reader: finds block n by counting END lines from the start of
// the file, then reads the block's header and its rules as they stand.
#include "config/rule_file.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "msgbase/keyword.h"
#include "msgbase/rule_words.h"
#include "platform/files.h"

namespace {

constexpr int END_OF_INPUT = -1;
// Every token and line but the header word goes through a working buffer of
// this many characters; whatever lies beyond them is read and dropped.
constexpr std::size_t WORK_CHARS = 99;

// The rule file as the reader walks it, counting lines for whoever has to
// point at one.
class Reader {
  public:
    explicit Reader(platform::TextStream& in) : in_(in) {}
    int getChar() {
        const int c = in_.getChar();
        if (c == '\n')
            ++line_;
        if (c == '\0' && nulLine_ == 0)
            nulLine_ = line_;
        return c;
    }
    void ungetChar(int c) {
        if (c == '\n')
            --line_;
        in_.ungetChar(c);
    }
    bool atEof() const { return in_.atEof(); }
    int line() const { return line_; }
    // The first line holding a NUL byte since the last call, or 0.
    int takeNulLine() {
        const int line = nulLine_;
        nulLine_ = 0;
        return line;
    }

  private:
    platform::TextStream& in_;
    int line_ = 1;
    int nulLine_ = 0;
};

struct WorkText {
    std::array<char, WORK_CHARS + 1> chars{};
    std::size_t length = 0;
    int endedBy = END_OF_INPUT;  // the character that ended it, consumed: ' ', '\n' or -1
    bool cut = false;            // characters past the buffer were dropped

    std::string_view view() const { return {chars.data(), length}; }
    bool holdsTab() const { return view().find('\t') != std::string_view::npos; }
};

void skipSpaces(Reader& in) {
    int c = in.getChar();
    while (c == ' ')
        c = in.getChar();
    in.ungetChar(c);
}

void skipRestOfLine(Reader& in) {
    int c = in.getChar();
    while (c != '\n' && c != END_OF_INPUT)
        c = in.getChar();
}

// Reads up to the line end or the end of input, and up to a space as well when
// spaceEnds is set. The character that ends the text is consumed.
WorkText readUpTo(Reader& in, bool spaceEnds) {
    WorkText text;
    for (;;) {
        const int c = in.getChar();
        if (c == END_OF_INPUT || c == '\n' || (spaceEnds && c == ' ')) {
            text.endedBy = c;
            return text;
        }
        if (text.length < WORK_CHARS)
            text.chars[text.length++] = static_cast<char>(c);
        else
            text.cut = true;
    }
}

bool beginsWithEnd(const char* text) {
    return keywordMatches(text, "END", 3);
}

// Counts END lines up to block blockIndex. An END after leading spaces counts,
// as it ends its block when the block runs; only line starts are looked at,
// as the block's own execution never sees the middle of a long line as a rule.
// False when the file ends first.
bool passOverBlocks(Reader& in, int blockIndex) {
    int counter = 0;
    while (counter < blockIndex) {
        if (in.atEof())
            return false;
        skipSpaces(in);
        const WorkText line = readUpTo(in, false);
        if (beginsWithEnd(line.chars.data()))
            ++counter;
    }
    return !in.atEof();
}

// The header word is kept whole, however long: an area path cut to fit would
// name another area, often its parent.
std::string readHeaderWord(Reader& in, int& endedBy) {
    std::string word;
    for (;;) {
        const int c = in.getChar();
        if (c == END_OF_INPUT || c == '\n' || c == ' ') {
            endedBy = c;
            return word;
        }
        word.push_back(static_cast<char>(c));
    }
}

// The header line's first word: GLOBAL, or an area's directory. False when
// there is none (the file ends, or a blank line stands where a header belongs).
bool readHeader(Reader& in, RuleBlock& block) {
    in.takeNulLine();
    skipSpaces(in);
    block.headerLine = in.line();
    int endedBy = END_OF_INPUT;
    const std::string word = readHeaderWord(in, endedBy);
    if (word.empty())
        return false;
    block.isGlobal = keywordMatches(word.c_str(), "GLOBAL", 6);
    if (block.isGlobal) {
        storeField(block.header.areaPath, word);
        block.header.overlongAreaPath.clear();
    } else {
        storeAreaPath(block.header, word);
    }
    if (endedBy == ' ')
        skipRestOfLine(in);  // the rest is a comment
    block.headerHoldsNul = in.takeNulLine() != 0;
    return true;
}

// Whether anything but spaces and line ends is left in the file.
bool textFollows(Reader& in) {
    for (int c = in.getChar(); c != END_OF_INPUT; c = in.getChar()) {
        if (c != ' ' && c != '\n' && c != '\r')
            return true;
    }
    return false;
}

enum class RuleRead { Rule, BlockOver, MissingReplacement, RunOver };

void noteTab(const WorkText& word, int line, RuleSource& source) {
    if (source.tabLine == 0 && word.holdsTab()) {
        source.tabLine = line;
        source.tabWord = word.view();
    }
}

// The search line and the word line of one rule, into rule; where they
// stand, into source.
RuleRead readRule(Reader& in, Rule& rule, RuleSource& source, std::string& unended) {
    in.takeNulLine();
    skipSpaces(in);
    source.searchLine = in.line();
    const WorkText search = readUpTo(in, false);
    if (search.endedBy != '\n') {
        unended = search.view();
        return RuleRead::RunOver;  // a last line never runs
    }
    storeField(rule.searchText, search.view());
    if (beginsWithEnd(rule.searchText.data()))
        return RuleRead::BlockOver;

    skipSpaces(in);
    source.wordLine = in.line();
    const WorkText location = readUpTo(in, true);
    storeField(rule.locationWord, location.view());
    noteTab(location, source.wordLine, source);
    skipSpaces(in);
    source.criteriaLine = in.line();
    const WorkText criteria = readUpTo(in, true);
    storeField(rule.criteriaWord, criteria.view());
    noteTab(criteria, source.criteriaLine, source);

    int lastChar = criteria.endedBy;
    if (criteriaTakesText(rule.criteriaWord.data())) {
        // Only the space after the word opens a replacement text; one space
        // and nothing more empties the field on purpose. A line end or the end
        // of the file right after the word gives none, and the rule must not
        // run: it would empty the field of every matching message.
        if (criteria.endedBy != ' ')
            return RuleRead::MissingReplacement;
        const WorkText replacement = readUpTo(in, false);
        storeField(rule.changeToText, replacement.view());
        lastChar = replacement.endedBy;
    } else if (criteriaTakesCount(rule.criteriaWord.data())) {
        // The count is the next word on the same line, after any spaces; a
        // line that ends right after the word has none, and the next line is
        // never read for it. The rule runner refuses a rule without one.
        WorkText count;
        if (criteria.endedBy == ' ') {
            skipSpaces(in);
            count = readUpTo(in, true);
        } else {
            count.endedBy = criteria.endedBy;
        }
        storeField(rule.countText, count.view());
        // A word too long to hold is no count, whatever its digits.
        rule.count = count.cut ? std::nullopt : countOf(count.view());
        lastChar = count.endedBy;
    }
    if (lastChar == ' ')
        skipRestOfLine(in);
    source.nulLine = in.takeNulLine();
    return RuleRead::Rule;
}

}  // namespace

BlockRead readRuleBlock(int blockIndex, const std::string& ruleFilePath) {
    BlockRead result;
    platform::TextStream file;
    if (!file.open(ruleFilePath, platform::TextMode::Read)) {
        result.status = BlockStatus::CannotOpen;
        return result;
    }
    Reader in(file);
    if (!passOverBlocks(in, blockIndex))
        return result;
    if (!readHeader(in, result.block)) {
        result.line = result.block.headerLine;
        result.textFollows = textFollows(in);
        return result;
    }
    result.status = BlockStatus::Found;
    RuleBlock& block = result.block;
    // Each line's texts overwrite the last ones', as one record read over and
    // over: a change-to text stays until the next CHANGE_TO gives another.
    Rule rule = block.header;
    for (;;) {
        RuleSource source;
        switch (readRule(in, rule, source, block.unendedText)) {
            case RuleRead::RunOver:
                block.end = BlockEnd::RunOver;
                block.endLine = in.line();
                return result;
            case RuleRead::BlockOver:
                block.end = BlockEnd::End;
                block.endLine = in.line() - 1;
                return result;
            case RuleRead::MissingReplacement:
                block.end = BlockEnd::MissingReplacement;
                block.unfinished = rule;
                block.endLine = source.wordLine;
                return result;
            case RuleRead::Rule:
                block.rules.push_back(rule);
                block.sources.push_back(source);
                break;
        }
    }
}
