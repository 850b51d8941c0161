#include "run/rule_check.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "config/area_directory.h"
#include "config/rule_file.h"
#include "msgbase/keyword.h"
#include "msgbase/message_header.h"
#include "msgbase/rule_words.h"
#include "platform/ascii.h"
#include "platform/files.h"
#include "run/shown_text.h"

namespace {

// The file as an editor opens it: the host path the DOS name leads to, or
// the name as given where it leads nowhere.
std::string hostName(const std::string& dosName) {
    const std::string host = platform::resolveDosName(dosName);
    return host.empty() ? dosName : host;
}

// Problems in the form compilers use, so that an editor can jump to them:
// "FILE:LINE: error: what" or "FILE:LINE: warning: what".
class Problems {
  public:
    explicit Problems(std::FILE* out) : out_(out) {}
    void error(const std::string& file, int line, const std::string& what) {
        say(file, line, "error", what);
        ++errors_;
    }
    void warning(const std::string& file, int line, const std::string& what) {
        say(file, line, "warning", what);
        ++warnings_;
    }
    int errors() const { return errors_; }
    int warnings() const { return warnings_; }

  private:
    void say(const std::string& file, int line, const char* kind, const std::string& what) {
        std::fprintf(out_, "%s:%d: %s: %s\n", shownText(hostName(file)).c_str(), line, kind,
                     shownText(what).c_str());
    }
    std::FILE* out_;
    int errors_ = 0;
    int warnings_ = 0;
};

std::string counted(int n, const char* word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

std::string summary(const Problems& problems) {
    if (problems.errors() == 0 && problems.warnings() == 0)
        return "no problems found";
    if (problems.warnings() == 0)
        return counted(problems.errors(), "error") + " found";
    if (problems.errors() == 0)
        return counted(problems.warnings(), "warning") + " found";
    return counted(problems.errors(), "error") + " and " + counted(problems.warnings(), "warning") +
           " found";
}

bool unmappedDrive(const std::string& path, char& letter) {
    if (path.size() < 2 || path[1] != ':')
        return false;
    letter = platform::foldAsciiUpper(path[0]);
    return platform::resolveDosName(path).empty();
}

// Whether this process may write the file, asked without opening it for
// writing: a check must work on a tree it may only read.
bool mayWrite(const std::string& dosName, int& error) {
    if (::faccessat(AT_FDCWD, platform::resolveDosName(dosName).c_str(), W_OK, AT_EACCESS) == 0)
        return true;
    error = errno;
    return false;
}

// What keeps an area from being scanned as the run would scan it; nothing
// when there is none. The header file is only ever opened for reading; a
// run that writes (not a dry one) also needs to be let write it.
std::optional<std::string> areaProblem(const Rule& area, bool runWrites) {
    const std::string path = wholeAreaPath(area);
    if (!area.overlongAreaPath.empty()) {
        return "area path too long to use (" + std::to_string(path.size()) +
               " characters, at most " + std::to_string(AREA_PATH_CHARS) + "): " + path;
    }
    const std::string headerPath = path + "MESSAGE.CTL";
    char letter = 0;
    if (unmappedDrive(headerPath, letter)) {
        return std::string("drive ") + letter + ": has no mapping (set CULLWARD_DRIVE_" + letter +
               "): " + headerPath;
    }
    {
        HeaderFile file;
        if (!openHeaderFile(file, path, true)) {
            if (errno == EINVAL)
                return "header file is not a regular file: " + headerPath;
            return "header file cannot be opened (" + std::string(std::strerror(errno)) +
                   "): " + headerPath;
        }
    }
    int error = 0;
    if (runWrites && !mayWrite(headerPath, error)) {
        return "header file cannot be written by this run (" + std::string(std::strerror(error)) +
               "), so a run leaves the area: " + headerPath;
    }
    return std::nullopt;
}

std::string invalidLocation(const Rule& rule) {
    return "invalid location word '" + fieldText(rule.locationWord) +
           "' (SUBJECT, SENDER, RECEIVER or ANY)";
}

std::string invalidCriteria(const Rule& rule) {
    return "invalid criteria word '" + fieldText(rule.criteriaWord) +
           "' (BAGGED, RECEIVED, ANY, BOTH_STAT, INCOMING, IN_RECEIVED, CHANGE_TO or KILL_ALL)";
}

// Whether a text reads as a word line: a valid location word, then a valid
// criteria word, as the reader would cut them.
bool readsAsWordLine(std::string_view text) {
    const std::size_t end1 = text.find(' ');
    if (end1 == std::string_view::npos)
        return false;
    const std::size_t start2 = text.find_first_not_of(' ', end1);
    if (start2 == std::string_view::npos)
        return false;
    const std::string_view second = text.substr(start2, text.find(' ', start2) - start2);
    Rule words;
    storeField(words.locationWord, text.substr(0, end1));
    storeField(words.criteriaWord, second);
    return decodeLocationWord(words.locationWord.data()) != 0 &&
           decodeCriteriaWord(words.criteriaWord.data()) != 0;
}

bool isEndWord(const std::array<char, LOCATION_WORD_CHARS + 1>& word) {
    return keywordMatches(word.data(), "END", 3);
}

// What a rule's lines say, one problem per mistake. A mistake that puts
// the lines after it out of step (the run then reads a search line as words,
// or an END line as a word, and goes on from there) is said once, and
// Stop tells the caller that nothing more of the block can be trusted.
enum class Verdict { Fine, Said, Stop };

class RuleLines {
  public:
    RuleLines(const std::string& file, Problems& problems) : file_(file), problems_(problems) {}

    // next: the rule after it in the block, if any.
    Verdict check(const Rule& rule, const RuleSource& source, const Rule* next) {
        if (source.nulLine != 0) {
            problems_.error(file_, source.nulLine,
                            "line holds a NUL byte; its rule is passed over and picks nothing");
            return Verdict::Said;
        }
        if (source.tabLine != 0)
            return tab(source);
        if (decodeLocationWord(rule.locationWord.data()) == 0)
            return location(rule, source, next);
        if (decodeCriteriaWord(rule.criteriaWord.data()) == 0)
            return criteria(rule, source);
        return Verdict::Fine;
    }

  private:
    Verdict tab(const RuleSource& source) {
        std::string what = "a tab between words: only a space separates words, so '" +
                           source.tabWord + "' is read as one word";
        const bool spills = source.criteriaLine != source.wordLine;
        if (spills)
            what += ", and the criteria word is taken from the next line";
        problems_.error(file_, source.tabLine, what);
        return spills ? Verdict::Stop : Verdict::Said;
    }

    Verdict location(const Rule& rule, const RuleSource& source, const Rule* next) {
        if (isEndWord(rule.locationWord)) {
            problems_.error(file_, source.searchLine,
                            "no word line after this search line: the END line below is read as "
                            "its words, so the block does not end there");
            return Verdict::Stop;
        }
        if (rule.locationWord[0] == '\0') {
            problems_.error(file_, source.searchLine,
                            "no word line after this search line: the line after it is empty or "
                            "missing");
            return Verdict::Stop;
        }
        if (next != nullptr && readsAsWordLine(fieldText(next->searchText))) {
            problems_.error(file_, source.searchLine,
                            "no word line after this search line: line " +
                                std::to_string(source.wordLine) +
                                " is read as its words, and the lines after it out of step");
            return Verdict::Stop;
        }
        // As a run, which looks at the criteria word only once the location
        // word is valid.
        problems_.error(file_, source.wordLine, invalidLocation(rule));
        return Verdict::Said;
    }

    Verdict criteria(const Rule& rule, const RuleSource& source) {
        if (source.criteriaLine != source.wordLine &&
            keywordMatches(rule.criteriaWord.data(), "END", 3)) {
            problems_.error(file_, source.wordLine,
                            "word line without its criteria word: the END line below is read as "
                            "it, so the block does not end there");
            return Verdict::Stop;
        }
        problems_.error(file_, source.criteriaLine, invalidCriteria(rule));
        return Verdict::Said;
    }

    const std::string& file_;
    Problems& problems_;
};

class Checker {
  public:
    Checker(const RunOptions& options, const std::string& bbsRoot, Problems& problems)
        : options_(options), bbsRoot_(bbsRoot), problems_(problems) {}

    void block(const RuleBlock& block) {
        const std::string& file = options_.ruleFilePath;
        if (block.headerHoldsNul) {
            problems_.error(file, block.headerLine,
                            "header line holds a NUL byte; its block is passed over");
            return;
        }
        if (block.isGlobal)
            allAreas(block.headerLine);
        else if (const auto problem = areaProblem(block.header, !options_.dryRun))
            problems_.error(file, block.headerLine, *problem);
        RuleLines lines(file, problems_);
        for (std::size_t i = 0; i < block.rules.size(); ++i) {
            const Rule* next = i + 1 < block.rules.size() ? &block.rules[i + 1] : nullptr;
            if (lines.check(block.rules[i], block.sources[i], next) == Verdict::Stop)
                return;
        }
        blockEnd(block);
    }

  private:
    void blockEnd(const RuleBlock& block) {
        const std::string& file = options_.ruleFilePath;
        switch (block.end) {
            case BlockEnd::End:
                return;
            case BlockEnd::MissingReplacement:
                problems_.error(file, block.endLine,
                                "CHANGE_TO without the text to change to; the rest of the block "
                                "is passed over");
                return;
            case BlockEnd::RunOver:
                break;
        }
        if (block.unendedText.empty()) {
            problems_.warning(file, block.headerLine,
                              "block has no END line; the end of the file ends it");
        } else if (!keywordMatches(block.unendedText.c_str(), "END", 3)) {
            problems_.error(
                file, block.endLine,
                "last line has no line end, so it is never run: '" + block.unendedText + "'");
        }
    }

    // Each area directory is checked once, however many GLOBAL blocks read it.
    void allAreas(int headerLine) {
        const std::string path = options_.areaDirectoryPath.empty() ? bbsRoot_ + "GTMDIR.BBS"
                                                                    : options_.areaDirectoryPath;
        if (checkedDirectory_)
            return;
        checkedDirectory_ = true;
        AreaDirectory directory;
        if (!directory.openInPlace(path)) {
            problems_.error(options_.ruleFilePath, headerLine,
                            "GLOBAL: the area directory cannot be opened: " + path);
            return;
        }
        while (const auto line = directory.next()) {
            Rule area;
            storeAreaPath(area, line->path);
            if (const auto problem = areaProblem(area, !options_.dryRun))
                problems_.error(path, line->line, *problem);
        }
    }

    const RunOptions& options_;
    const std::string& bbsRoot_;
    Problems& problems_;
    bool checkedDirectory_ = false;
};

}  // namespace

int checkRuleFile(const RunOptions& given, std::FILE* out, std::FILE* err) {
    const std::optional<std::string> bbsRoot = bbsRootFromEnvironment();
    if (!bbsRoot) {
        std::fputs("cullward: GTPATH is not set; it must name the BBS root, e.g. C:\\BBS\n", err);
        return 1;
    }
    RunOptions options = given;
    if (options.ruleFilePath.empty())
        options.ruleFilePath = *bbsRoot + "TOLVANE\\CULLWARD.CNF";
    Problems problems(out);
    Checker checker(options, *bbsRoot, problems);
    for (int blockIndex = 0;; ++blockIndex) {
        const BlockRead read = readRuleBlock(blockIndex, options.ruleFilePath);
        if (read.status == BlockStatus::CannotOpen) {
            std::fprintf(err, "cullward: the rule file cannot be opened: %s\n",
                         shownText(options.ruleFilePath).c_str());
            return 2;
        }
        if (read.status == BlockStatus::NoMoreBlocks) {
            if (read.textFollows)
                problems.error(options.ruleFilePath, read.line,
                               "blank line where a block header belongs; the run ends here and "
                               "nothing after it is run");
            else if (blockIndex == 0)
                problems.warning(options.ruleFilePath, read.line,
                                 "the rule file holds no block; a run does nothing");
            break;
        }
        checker.block(read.block);
        if (read.block.end == BlockEnd::RunOver)
            break;
    }
    std::fprintf(out, "%s: %s\n", shownText(hostName(options.ruleFilePath)).c_str(),
                 summary(problems).c_str());
    return problems.errors() == 0 ? 0 : 4;
}
