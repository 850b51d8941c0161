/*
 * Walks the rule file block by block, as a run would read it, and reports what would stop or spoil
 * that run. checkRuleFile settles the BBS root and the file's path, then hands each block to one
 * Checker, which looks at the block's area or the whole area directory, then at its rule lines,
 * then at how the block ended. All findings go to a shared CheckProblems, whose error count
 * decides the exit code. The Checker lives across blocks so that it can remember having read the
 * area directory.
 */
#include "run/rule_check.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "config/area_directory.h"
#include "config/rule_file.h"
#include "msgbase/keyword.h"
#include "msgbase/message_header.h"
#include "platform/ascii.h"
#include "platform/exit_codes.h"
#include "platform/files.h"
#include "platform/link_trust.h"
#include "platform/shown_text.h"
#include "run/check_problems.h"
#include "run/rule_lines_check.h"

using platform::shownText;

namespace {

// True when the path names a drive but resolves to nothing. An ambiguous name resolves to nothing
// too and is told apart by errno, which therefore must be read straight after the call. letter is
// set whenever there is a drive, in upper case: "c:\BBS\" gives 'C'.
bool unmappedDrive(const std::string& path, char& letter) {
    if (path.size() < 2 || path[1] != ':')
        return false;
    letter = platform::foldAsciiUpper(path[0]);
    return platform::resolveDosName(path).empty() && errno != platform::AMBIGUOUS_NAME;
}

// Whether this process may write the file, asked without opening it for
// writing: a check must work on a tree it may only read.
bool mayWrite(const std::string& dosName, int& error) {
    if (platform::mayWriteFile(dosName))
        return true;
    // Kept at once, because the caller builds strings before it uses the error, and that could
    // change errno. On success error is left alone.
    error = errno;
    return false;
}

// What keeps an area from being scanned as the run would scan it; nothing
// when there is none. The header file is only ever opened for reading; a
// run that writes (not a dry one) also needs to be let write it.
std::optional<std::string> areaProblem(const Rule& area, bool runWrites) {
    // The tests run from the path itself to the file's rights, and the first one that fails is the
    // answer, so an area gets one message however much is wrong with it.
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
        // The inner block ends the HeaderFile's life before write access is asked about.
        HeaderFile file;
        if (!openHeaderFile(file, path, true)) {
            if (errno == EINVAL)
                return "header file is not a regular file: " + headerPath;
            return "header file cannot be opened (" + platform::openErrorText(errno) +
                   "): " + headerPath;
        }
    }
    int error = 0;
    // A dry run passes runWrites as false, so the question is not even asked and a read-only area
    // is no problem for it.
    if (runWrites && !mayWrite(headerPath, error)) {
        return "header file cannot be written by this run (" + platform::openErrorText(error) +
               "), so a run leaves the area: " + headerPath;
    }
    return std::nullopt;
}

class Checker {
  public:
    // Keeps references, so the options, the root and the problems must outlive the checker.
    Checker(const RunOptions& options, const std::string& bbsRoot, CheckProblems& problems)
        : options_(options), bbsRoot_(bbsRoot), problems_(problems) {}

    // True when a mistake put the block's lines out of step.
    bool block(const RuleBlock& block) {
        const std::string& file = options_.ruleFilePath;
        // Neither the area nor the rules of such a block are looked at, and false lets the caller
        // go on to the next block.
        if (block.headerHoldsNul) {
            problems_.error(file, block.headerLine,
                            "header line holds a NUL byte; its block is passed over");
            return false;
        }
        if (block.isGlobal)
            allAreas(block.headerLine);
        else if (const auto problem = areaProblem(block.header, !options_.dryRun))
            problems_.error(file, block.headerLine, *problem);
        // sources runs parallel to rules, one entry for each rule. The last rule gets a null next.
        // A Stop verdict leaves at once, and blockEnd is skipped because the end of a block read
        // out of step says nothing of its own.
        for (std::size_t i = 0; i < block.rules.size(); ++i) {
            const Rule* next = i + 1 < block.rules.size() ? &block.rules[i + 1] : nullptr;
            if (checkRuleLines(block.rules[i], block.sources[i], next, file, problems_) ==
                RuleVerdict::Stop)
                return true;
        }
        blockEnd(block);
        return false;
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
        // The file ended inside the block. With no text left over, the missing END is a mere
        // warning; a leftover last line is an error, unless it is END itself without its line end,
        // which passes silently.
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
        // The default is joined without a separator, so bbsRoot_ must end in one: "C:\BBS\" gives
        // "C:\BBS\GTMDIR.BBS".
        const std::string path = options_.areaDirectoryPath.empty() ? bbsRoot_ + "GTMDIR.BBS"
                                                                    : options_.areaDirectoryPath;
        if (checkedDirectory_)
            return;
        // Set before the open, so a directory that cannot be opened is reported once, at the first
        // GLOBAL block's line.
        checkedDirectory_ = true;
        AreaDirectory directory;
        if (!directory.openInPlace(path)) {
            problems_.error(options_.ruleFilePath, headerLine,
                            "GLOBAL: the area directory cannot be opened: " + path);
            return;
        }
        while (const auto line = directory.next()) {
            Rule area;
            // The line becomes a bare Rule so that areaProblem can judge it like a block's own
            // header. A problem is placed at the directory's file and line, not at the GLOBAL
            // line.
            storeAreaPath(area, line->path);
            if (const auto problem = areaProblem(area, !options_.dryRun))
                problems_.error(path, line->line, *problem);
        }
    }

    const RunOptions& options_;
    const std::string& bbsRoot_;
    CheckProblems& problems_;
    bool checkedDirectory_ = false;
};

}  // namespace

int checkRuleFile(const RunOptions& given, std::FILE* out, std::FILE* err) {
    const std::optional<std::string> bbsRoot = bbsRootFromEnvironment();
    if (!bbsRoot) {
        std::fputs("cullward: GTPATH is not set; it must name the BBS root, e.g. C:\\BBS\n", err);
        return EXIT_NO_GTPATH;
    }
    // A copy, so that the default path can be filled in. The checker refers to it, not to given.
    RunOptions options = given;
    if (options.ruleFilePath.empty())
        options.ruleFilePath = *bbsRoot + "TOLVANE\\CULLWARD.CNF";
    CheckProblems problems(out);
    Checker checker(options, *bbsRoot, problems);
    // The loop has no bound of its own: it ends when no block is left or when a block has run to
    // the end of the file.
    for (int blockIndex = 0;; ++blockIndex) {
        const BlockRead read = readRuleBlock(blockIndex, options.ruleFilePath);
        if (read.status == BlockStatus::CannotOpen) {
            std::fprintf(err, "cullward: the rule file cannot be opened: %s\n",
                         shownText(options.ruleFilePath).c_str());
            return EXIT_NO_RULE_FILE;
        }
        // Text after the blank line is an error, since it would never run. An empty first read is
        // a warning, and the usual end after some blocks says nothing.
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
        const bool outOfStep = checker.block(read.block);
        if (read.block.end == BlockEnd::RunOver) {
            // Read out of step, the block found no END of its own: the run is
            // over when the file ends, and the blocks after it never run.
            if (outOfStep &&
                readRuleBlock(blockIndex + 1, options.ruleFilePath).status == BlockStatus::Found)
                problems.note(options.ruleFilePath, read.block.headerLine,
                              "this block is then read on to the end of the file, so no block "
                              "after it runs");
            break;
        }
    }
    std::fprintf(out, "%s: %s\n", shownText(checkedFileName(options.ruleFilePath)).c_str(),
                 problems.summary().c_str());
    // Warnings and notes do not change the exit code: a rule file without a block gets its warning
    // and still ends with EXIT_DONE.
    return problems.errors() == 0 ? EXIT_DONE : EXIT_CHECK_ERRORS;
}
