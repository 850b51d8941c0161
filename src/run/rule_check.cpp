#include "run/rule_check.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "config/area_directory.h"
#include "config/rule_file.h"
#include "msgbase/message_header.h"
#include "msgbase/rule_words.h"
#include "platform/ascii.h"
#include "platform/files.h"
#include "platform/runtime.h"

namespace {

// Names and words come from a file the sysop edits, or from callers: their
// control bytes are shown as '?', so a line never turns into two.
std::string shown(const std::string& text) {
    std::string out(text);
    for (char& c : out) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            c = '?';
    }
    return out;
}

class Problems {
  public:
    explicit Problems(std::FILE* out) : out_(out) {}
    void add(const std::string& file, int line, const std::string& what) {
        std::fprintf(out_, "%s:%d: %s\n", shown(file).c_str(), line, shown(what).c_str());
        ++count_;
    }
    int count() const { return count_; }

  private:
    std::FILE* out_;
    int count_ = 0;
};

bool unmappedDrive(const std::string& path, char& letter) {
    if (path.size() < 2 || path[1] != ':')
        return false;
    letter = platform::foldAsciiUpper(path[0]);
    return platform::resolveDosName(path).empty();
}

// What keeps an area from being scanned, as the scan would find it; nothing
// when its header file opens as the run would open it (for writing, unless
// the run is a dry one). Opening it changes nothing.
std::optional<std::string> areaProblem(const Rule& area, bool readOnly) {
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
    HeaderFile file;
    if (openHeaderFile(file, path, readOnly))
        return std::nullopt;
    if (errno == EINVAL)
        return "header file is not a regular file: " + headerPath;
    return "header file cannot be opened (" + std::string(std::strerror(errno)) +
           "): " + headerPath;
}

void checkWords(const Rule& rule, const std::string& file, int line, Problems& problems) {
    if (decodeLocationWord(rule.locationWord.data()) == 0)
        problems.add(file, line,
                     "invalid location word '" + fieldText(rule.locationWord) +
                         "' (SUBJECT, SENDER, RECEIVER or ANY)");
    if (decodeCriteriaWord(rule.criteriaWord.data()) == 0)
        problems.add(file, line,
                     "invalid criteria word '" + fieldText(rule.criteriaWord) +
                         "' (BAGGED, RECEIVED, ANY, BOTH_STAT, INCOMING, IN_RECEIVED, "
                         "CHANGE_TO or KILL_ALL)");
}

class Checker {
  public:
    Checker(const RunOptions& options, const std::string& bbsRoot, Problems& problems)
        : options_(options), bbsRoot_(bbsRoot), problems_(problems) {}

    void block(const RuleBlock& block) {
        const std::string& file = options_.ruleFilePath;
        if (block.isGlobal)
            allAreas(block.headerLine);
        else if (const auto problem = areaProblem(block.header, options_.dryRun))
            problems_.add(file, block.headerLine, *problem);
        for (std::size_t i = 0; i < block.rules.size(); ++i)
            checkWords(block.rules[i], file, block.ruleLines[i], problems_);
        if (block.end == BlockEnd::MissingReplacement)
            problems_.add(file, block.endLine,
                          "CHANGE_TO without the text to change to; the rest of the block is "
                          "passed over");
        if (block.end == BlockEnd::RunOver)
            problems_.add(file, block.headerLine,
                          "block has no END line (the last line of the file needs a line end); "
                          "the run ends here");
    }

  private:
    // Each area directory is checked once, however many GLOBAL blocks read it.
    void allAreas(int headerLine) {
        const std::string path = options_.areaDirectoryPath.empty() ? bbsRoot_ + "GTMDIR.BBS"
                                                                    : options_.areaDirectoryPath;
        if (checkedDirectory_)
            return;
        checkedDirectory_ = true;
        AreaDirectory directory;
        if (!directory.openInPlace(path)) {
            problems_.add(options_.ruleFilePath, headerLine,
                          "GLOBAL: the area directory cannot be opened: " + path);
            return;
        }
        while (const auto line = directory.next()) {
            Rule area;
            storeAreaPath(area, line->path);
            if (const auto problem = areaProblem(area, options_.dryRun))
                problems_.add(path, line->line, *problem);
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
                         shown(options.ruleFilePath).c_str());
            return 2;
        }
        if (read.status == BlockStatus::NoMoreBlocks) {
            if (read.textFollows)
                problems.add(options.ruleFilePath, read.line,
                             "blank line where a block header belongs; the run ends here and "
                             "nothing after it is run");
            break;
        }
        checker.block(read.block);
        if (read.block.end == BlockEnd::RunOver)
            break;
    }
    if (problems.count() == 0) {
        std::fprintf(out, "%s: no problems found\n", shown(options.ruleFilePath).c_str());
        return 0;
    }
    std::fprintf(out, "%s: %d problem%s found\n", shown(options.ruleFilePath).c_str(),
                 problems.count(), problems.count() == 1 ? "" : "s");
    return 4;
}
