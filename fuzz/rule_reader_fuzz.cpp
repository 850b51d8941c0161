// The rule-file reader over arbitrary rule-file bytes, read as the program
// reads it: blocks 0, 1, 2 ... while a block is found and the file goes on
// after it.
//
// Input: a byte whose low three bits give a number of block numbers, those
// bytes (each names a block, mod 64, read again afterwards: the reader
// finds any block from the start of the file, whatever was read before),
// then the rule file's bytes.
//
// Every block read is compared with a separate, simpler reading of the
// rule-file rules over the text as text mode reads it: where each block
// starts (after as many END lines), its header (an area path kept whole,
// however long, its backslash added; or GLOBAL), each rule's texts cut to
// their fields, the change-to text carried on to the rules after it, how
// the block ended and every line number. Besides: a search text beginning
// with END never stands as a rule, every rule runs over its block's area,
// the line numbers rise through a block, and the file is never changed.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "config/rule_file.h"
#include "fuzz_platform.h"
#include "msgbase/rule.h"
#include "text_model.h"

using fuzzsupport::check;

namespace {

constexpr int kMaxBlocks = 64;

char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The word's first characters are the keyword's, letters in either case.
bool startsWithWord(const std::string& text, const char* word) {
    const std::size_t n = std::strlen(word);
    if (text.size() < n)
        return false;
    for (std::size_t i = 0; i < n; ++i)
        if (upper(text[i]) != word[i])
            return false;
    return true;
}

std::string cstr(const std::string& s) {
    return s.substr(0, std::strlen(s.c_str()));
}

// A text as its field of `chars` characters holds it, read as a C string.
std::string asField(const std::string& text, std::size_t chars) {
    return cstr(text.substr(0, chars));
}

struct Texts {
    std::string search, location, criteria, changeTo;  // as their fields read
};

struct ModelBlock {
    BlockStatus status = BlockStatus::NoMoreBlocks;
    int line = 0;
    bool textFollows = false;
    bool isGlobal = false;
    std::string headerWord;
    int headerLine = 0;
    std::vector<Texts> rules;
    std::vector<int> ruleLines;
    BlockEnd end = BlockEnd::RunOver;
    Texts unfinished;
    int endLine = 0;
};

// The text as the reader walks it: a word or a line ends at a line feed or
// at the end of the text, a word at a space too; the character that ends it
// is passed over.
struct Walk {
    const std::string& text;
    std::size_t at = 0;

    struct Word {
        std::string text;
        int endedBy;  // ' ', '\n', or -1 for the end of the text
    };
    Word read(bool spaceEnds) {
        Word word{"", -1};
        while (at < text.size()) {
            const char c = text[at++];
            if (c == '\n' || (spaceEnds && c == ' ')) {
                word.endedBy = c;
                return word;
            }
            word.text.push_back(c);
        }
        return word;
    }
    void skipSpaces() {
        while (at < text.size() && text[at] == ' ')
            ++at;
    }
    void skipLine() {
        while (at < text.size() && text[at++] != '\n') {
        }
    }
    // Line numbers from 1: one more than the line feeds passed.
    int line() const {
        int n = 1;
        for (std::size_t i = 0; i < at; ++i)
            n += text[i] == '\n';
        return n;
    }
};

ModelBlock modelBlock(const std::string& text, int blockIndex) {
    ModelBlock block;
    Walk walk{text};
    // Block n follows the n-th line that begins, after its spaces, with END,
    // when a line feed ends that line.
    int endLines = 0;
    int lastEndedBy = 0;
    while (endLines < blockIndex) {
        if (walk.at >= text.size())
            return block;
        walk.skipSpaces();
        const Walk::Word line = walk.read(false);
        lastEndedBy = line.endedBy;
        if (startsWithWord(line.text, "END"))
            ++endLines;
    }
    if (lastEndedBy == -1)
        return block;

    walk.skipSpaces();
    block.headerLine = walk.line();
    const Walk::Word header = walk.read(true);
    if (header.text.empty()) {
        block.line = block.headerLine;
        for (std::size_t i = walk.at; i < text.size(); ++i)
            if (text[i] != ' ' && text[i] != '\n' && text[i] != '\r')
                block.textFollows = true;
        return block;
    }
    block.status = BlockStatus::Found;
    block.headerWord = header.text;
    block.isGlobal = startsWithWord(cstr(header.text), "GLOBAL");
    if (header.endedBy == ' ')
        walk.skipLine();

    Texts texts;
    for (;;) {
        walk.skipSpaces();
        const Walk::Word search = walk.read(false);
        if (search.endedBy != '\n') {
            block.end = BlockEnd::RunOver;
            block.endLine = walk.line();
            return block;
        }
        texts.search = asField(search.text, SEARCH_TEXT_CHARS);
        if (startsWithWord(texts.search, "END")) {
            block.end = BlockEnd::End;
            block.endLine = walk.line() - 1;
            return block;
        }
        walk.skipSpaces();
        const int wordLine = walk.line();
        texts.location = asField(walk.read(true).text, LOCATION_WORD_CHARS);
        walk.skipSpaces();
        const Walk::Word criteria = walk.read(true);
        texts.criteria = asField(criteria.text, CRITERIA_WORD_CHARS);
        int lastEndedBy = criteria.endedBy;
        if (startsWithWord(texts.criteria, "CHANGE_TO")) {
            if (criteria.endedBy != ' ') {
                block.end = BlockEnd::MissingReplacement;
                block.unfinished = texts;
                block.endLine = wordLine;
                return block;
            }
            const Walk::Word replacement = walk.read(false);
            texts.changeTo = asField(replacement.text, CHANGE_TO_TEXT_CHARS);
            lastEndedBy = replacement.endedBy;
        }
        if (lastEndedBy == ' ')
            walk.skipLine();
        block.rules.push_back(texts);
        block.ruleLines.push_back(wordLine);
    }
}

void checkTexts(const Rule& got, const Texts& want) {
    check(fieldText(got.searchText) == want.search, "a search text differs from the model");
    check(fieldText(got.locationWord) == want.location, "a location word differs from the model");
    check(fieldText(got.criteriaWord) == want.criteria, "a criteria word differs from the model");
    check(fieldText(got.changeToText) == want.changeTo, "a change-to text differs from the model");
}

void checkArea(const Rule& rule, const ModelBlock& want) {
    if (want.isGlobal) {
        check(fieldText(rule.areaPath) == asField(want.headerWord, AREA_PATH_CHARS),
              "a GLOBAL header word differs from the model");
        check(rule.overlongAreaPath.empty(), "a GLOBAL header kept as a long area path");
        return;
    }
    std::string whole = want.headerWord;
    if (whole.back() != '\\')
        whole.push_back('\\');
    if (whole.size() > AREA_PATH_CHARS) {
        // Never cut into another area's path: kept whole for the scan to refuse.
        check(rule.overlongAreaPath == whole, "a long area path was not kept whole");
        check(wholeAreaPath(rule) == whole, "the area path to open is not the whole one");
    } else {
        check(rule.overlongAreaPath.empty(), "a short area path counted as too long");
        check(wholeAreaPath(rule) == cstr(whole), "an area path differs from the model");
    }
}

void checkBlock(const BlockRead& got, const ModelBlock& want) {
    check(got.status != BlockStatus::CannotOpen, "the rule file did not open");
    check(got.status == want.status, "a block found where the model finds none, or not found");
    if (got.status != BlockStatus::Found) {
        check(got.line == want.line, "the line after the last block differs from the model");
        check(got.textFollows == want.textFollows,
              "text after the last block seen differently from the model");
        return;
    }
    const RuleBlock& block = got.block;
    check(block.isGlobal == want.isGlobal, "GLOBAL told differently from the model");
    checkArea(block.header, want);
    check(block.headerLine == want.headerLine, "the header's line differs from the model");
    check(block.rules.size() == want.rules.size(), "a block holds a different number of rules");
    std::vector<int> wordLines;
    for (const RuleSource& source : block.sources)
        wordLines.push_back(source.wordLine);
    check(wordLines == want.ruleLines, "a rule's line differs from the model");
    check(block.end == want.end, "a block ended differently from the model");
    check(block.endLine == want.endLine, "a block's last line differs from the model");
    int lastLine = block.headerLine;
    for (std::size_t i = 0; i < block.rules.size(); ++i) {
        const Rule& rule = block.rules[i];
        checkTexts(rule, want.rules[i]);
        check(!startsWithWord(fieldText(rule.searchText), "END"),
              "a search text beginning with END stands as a rule");
        check(rule.areaPath == block.header.areaPath &&
                  rule.overlongAreaPath == block.header.overlongAreaPath,
              "a rule runs over another area than its block's");
        const RuleSource& source = block.sources[i];
        check(source.wordLine > lastLine, "the rules' lines do not rise");
        check(source.searchLine < source.wordLine && source.wordLine <= source.criteriaLine,
              "a rule's search, word and criteria lines stand out of order");
        lastLine = source.criteriaLine;
    }
    check(block.endLine >= lastLine, "a block ends before its last rule");
    if (block.end == BlockEnd::MissingReplacement)
        checkTexts(block.unfinished, want.unfinished);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzzsupport::ScratchDir dir;
    fuzzsupport::resetPlatform();
    dir.clear();
    fuzzsupport::ByteReader in(data, size);
    const std::string rereads = in.take(in.u8() & 7);
    const std::string ruleFile = in.rest();
    dir.write("CULLWARD.CNF", ruleFile);
    const std::string path = dir.file("CULLWARD.CNF");
    const std::string text = fuzzsupport::textModeRead(ruleFile);

    for (int blockIndex = 0; blockIndex < kMaxBlocks; ++blockIndex) {
        const BlockRead read = readRuleBlock(blockIndex, path);
        checkBlock(read, modelBlock(text, blockIndex));
        if (read.status != BlockStatus::Found || read.block.end == BlockEnd::RunOver)
            break;
    }
    for (const char c : rereads) {
        const int blockIndex = static_cast<uint8_t>(c) % kMaxBlocks;
        checkBlock(readRuleBlock(blockIndex, path), modelBlock(text, blockIndex));
    }

    std::string still;
    check(dir.read("CULLWARD.CNF", still) && still == ruleFile, "the rule file changed");
    return 0;
}
