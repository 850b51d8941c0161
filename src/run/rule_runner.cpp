// The block loop and the all-areas walk. What a rule's outcome means for the
// rest of the run is decided here and only here:
//   - an area left (F2, or one that could not be opened) passes over the rest
//     of its block; in a GLOBAL walk it goes on with the next area;
//   - a search ended (F1, an invalid word, a header file that failed or
//     changed) goes on with the next rule, ending a GLOBAL walk;
//   - a rule-file line holding a NUL byte passes over its rule as an invalid
//     word does, before any area is looked at; in the header line, the block;
//   - an abort ends the run: once it is asked for, no block, rule, area or
//     record is started.
#include "run/rule_runner.h"

#include <cerrno>
#include <cstddef>

#include "config/area_directory.h"
#include "config/rule_file.h"
#include "msgbase/area_scan.h"
#include "msgbase/rule_words.h"
#include "run/journal_run.h"
#include "run/recut_run.h"
#include "run/run_report.h"
#include "screens/run_alerts.h"

namespace {

// A break noted by a signal is handled here, not only at the next console
// call: the piece of work about to start must not start.
bool stopAsked(RunContext& context) {
    platform::pollBreak();
    return context.abortRequested;
}

void sayInvalidWord(RunContext& context, const char* kind, const char* word) {
    sayAlert(context, std::string("invalid ") + kind + " word '" + dosText(word) + "' (" +
                          ruleFilePlace(context, context.ruleLine) + ")");
}

// A word that is not valid ends the rule as a search ended early does.
ScanOutcome runRuleOnArea(RunContext& context, AreaSource source) {
    const LocationCode location = decodeLocationWord(context.rule.locationWord.data());
    if (location == 0) {
        sayInvalidWord(context, "location", context.rule.locationWord.data());
        showInvalidWord(context.rule.locationWord.data(), validLocationLines());
        refreshStatus(context);
        return ScanOutcome::SearchEnded;
    }
    const CriteriaCode criteria = decodeCriteriaWord(context.rule.criteriaWord.data());
    if (criteria == 0) {
        sayInvalidWord(context, "criteria", context.rule.criteriaWord.data());
        showInvalidWord(context.rule.criteriaWord.data(), validCriteriaLines());
        refreshStatus(context);
        return ScanOutcome::SearchEnded;
    }
    if (criteriaTakesCount(context.rule.criteriaWord.data()) && !context.rule.count) {
        const char* countText = context.rule.countText.data();
        sayAlert(context, "invalid count '" + dosText(countText) + "' after " + countWord() + " (" +
                              ruleFilePlace(context, context.ruleLine) + ")");
        showInvalidCount(countText, countWord(), KEEP_LAST_MOST);
        refreshStatus(context);
        return ScanOutcome::SearchEnded;
    }
    // The run's journal is made, and its first entry on the disk, before
    // the first area is opened; a journal that cannot be made leaves the
    // rest of the run a dry run.
    startRunJournal(context);
    // What a killed run left half done is finished before this run's own
    // first scan.
    finishStoppedRuns(context);
    ScanSettings settings;
    // Once the journal could not be written, the run changes nothing more:
    // every scan after that is a dry run, reporting what it would do.
    const bool journalFailed = context.journal != nullptr && context.journal->failed();
    settings.dryRun = context.options.dryRun || journalFailed;
    settings.markBagged = context.options.markBagged;
    settings.abortRequested = &context.abortRequested;
    settings.leftovers = settings.dryRun ? nullptr : &context.leftovers;
    settings.journal = settings.dryRun ? nullptr : context.journal.get();
    RunReport report(context, source);
    const ScanOutcome outcome = scanArea(context.rule, location, criteria, settings, report);
    if (report.areaOpened())
        context.tally.areas.insert(context.rule.areaPath.data());
    return outcome;
}

enum class WalkEnd { Done, Ended, DirectoryUnopened, Aborted };

// Said on stderr only, as the screen never showed it: the areas of a GLOBAL
// block are not all worked on.
void directoryUnread(RunContext& context, const std::string& directoryPath, int reason) {
    ++context.tally.refused;
    context.lines.say(
        withReason(dosText(directoryPath) + ": the area directory cannot be read", reason));
}

WalkEnd walkAllAreas(RunContext& context) {
    const std::string directoryPath = context.options.areaDirectoryPath.empty()
                                          ? context.bbsRoot + "GTMDIR.BBS"
                                          : context.options.areaDirectoryPath;
    AreaDirectory directory;
    errno = 0;
    if (!directory.open(directoryPath, context.bbsRoot)) {
        // One that is not there has no areas to walk; one the system
        // refused hides every area it lists.
        if (openFailure(errno) == OpenFailure::Refused)
            directoryUnread(context, directoryPath, errno);
        return WalkEnd::DirectoryUnopened;
    }
    while (const auto line = directory.next()) {
        if (stopAsked(context))
            return WalkEnd::Aborted;
        storeAreaPath(context.rule, line->path);
        refreshStatus(context, line->description.empty() ? context.rule.areaPath.data()
                                                         : line->description.c_str());
        switch (runRuleOnArea(context, AreaSource::AreaDirectory)) {
            case ScanOutcome::Aborted:
                return WalkEnd::Aborted;
            case ScanOutcome::SearchEnded:
                return WalkEnd::Ended;
            case ScanOutcome::Done:
            case ScanOutcome::AreaLeft:
                break;
        }
    }
    // A read that failed ends the file too, with the areas behind it unseen.
    if (directory.readFailed())
        directoryUnread(context, directoryPath, EIO);
    return WalkEnd::Done;
}

enum class BlockEnded { NextBlock, RunOver, Aborted };

// True while the rest of the block is still to be run.
bool ruleGoesOn(RunContext& context, bool isGlobal, bool& aborted) {
    if (isGlobal) {
        const WalkEnd end = walkAllAreas(context);
        aborted = end == WalkEnd::Aborted;
        return end != WalkEnd::DirectoryUnopened && !aborted;
    }
    const ScanOutcome outcome = runRuleOnArea(context, AreaSource::RuleBlock);
    aborted = outcome == ScanOutcome::Aborted;
    return outcome != ScanOutcome::AreaLeft && !aborted;
}

// The texts of such a line as stored stop at the NUL, so they would pick far
// more than the line says: a search for "wel" where "wel\0xyz" was written.
void passOverNulLine(RunContext& context, int line, bool wholeBlock) {
    sayAlert(context, std::string("Invalid Rule Line: Holds A NUL Byte, ") +
                          (wholeBlock ? "Its Block Is Passed Over" : "Its Rule Is Passed Over") +
                          " (" + ruleFilePlace(context, line) + ")");
    showNulByteLine(line, wholeBlock);
    refreshStatus(context);
}

BlockEnded runBlock(RunContext& context, const RuleBlock& block) {
    context.rule.areaPath = block.header.areaPath;
    context.rule.overlongAreaPath = block.header.overlongAreaPath;
    if (block.headerHoldsNul) {
        if (stopAsked(context))
            return BlockEnded::Aborted;
        refreshStatus(context);
        passOverNulLine(context, block.headerLine, true);
        return block.end == BlockEnd::RunOver ? BlockEnded::RunOver : BlockEnded::NextBlock;
    }
    for (std::size_t i = 0; i < block.rules.size(); ++i) {
        if (stopAsked(context))
            return BlockEnded::Aborted;
        context.ruleLine = block.sources[i].wordLine;
        context.ruleSearchLine = block.sources[i].searchLine;
        takeRuleTexts(context.rule, block.rules[i]);
        refreshStatus(context);
        if (block.sources[i].nulLine != 0) {
            passOverNulLine(context, block.sources[i].nulLine, false);
            continue;
        }
        bool aborted = false;
        if (!ruleGoesOn(context, block.isGlobal, aborted))
            return aborted ? BlockEnded::Aborted : BlockEnded::NextBlock;
    }
    switch (block.end) {
        case BlockEnd::End:
            return BlockEnded::NextBlock;
        case BlockEnd::MissingReplacement:
            if (stopAsked(context))
                return BlockEnded::Aborted;
            takeRuleTexts(context.rule, block.unfinished);
            sayAlert(context, "You Did Not Tell Me What To Change This Entry To '" +
                                  dosText(context.rule.searchText.data()) + "' (" +
                                  ruleFilePlace(context, block.endLine) + ")");
            showMissingReplacement(context.rule.searchText.data());
            refreshStatus(context);
            return BlockEnded::NextBlock;
        case BlockEnd::RunOver:
            break;
    }
    return BlockEnded::RunOver;
}

}  // namespace

RunEnd runRuleFile(RunContext& context) {
    for (int blockIndex = 0;; ++blockIndex) {
        errno = 0;
        const BlockRead read = readRuleBlock(blockIndex, context.options.ruleFilePath);
        switch (read.status) {
            case BlockStatus::CannotOpen:
                // The reason is read before anything else can change it.
                sayAlert(context, withOpenReason(context,
                                                 "UNABLE TO OPEN CONFIG FILE " +
                                                     dosText(context.options.ruleFilePath),
                                                 errno));
                showRuleFileUnopened(context.options.ruleFilePath);
                return RunEnd::RuleFileUnopened;
            case BlockStatus::NoMoreBlocks:
                return RunEnd::Finished;
            case BlockStatus::Found:
                break;
        }
        if (stopAsked(context))
            return RunEnd::Aborted;
        switch (runBlock(context, read.block)) {
            case BlockEnded::Aborted:
                context.abortRequested = true;
                return RunEnd::Aborted;
            case BlockEnded::RunOver:
                return RunEnd::Finished;
            case BlockEnded::NextBlock:
                break;
        }
    }
}
