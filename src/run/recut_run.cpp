// Which kept journals are killed runs', each read and finished in turn,
// oldest first, and what was done said.
#include "run/recut_run.h"

#include <array>
#include <cerrno>
#include <string_view>
#include <utility>

#include "msgbase/file_journal.h"
#include "msgbase/journal_format.h"
#include "msgbase/recut.h"
#include "platform/journal_files.h"
#include "platform/runtime.h"
#include "platform/shown_text.h"
#include "run/journal_run.h"
#include "run/log_lines.h"
#include "run/undo_run.h"

namespace {

bool stopAsked(RunContext& context) {
    platform::pollBreak();
    return context.abortRequested;
}

void finishOne(RunContext& context, const platform::KeptJournal& kept) {
    KeptJournalReading reading(kept.dosName);
    const recut::Plan plan = recut::planRecut(reading, [&context](const std::string& area) {
        return areaUnderRoot(area, context.bbsRoot);
    });
    reading.close();
    if (!plan.readable || plan.empty())
        return;
    const uint32_t run = plan.run != 0 ? plan.run : kept.run;
    // No room is made for it: a journal that cannot take these few entries
    // leaves the texts where they are, for a later run.
    std::unique_ptr<FileJournal> journal = FileJournal::reopen(
        kept.dosName, static_cast<int64_t>(journal::HEADER_BYTES) + plan.goodLength, {});
    if (!journal) {
        ++context.tally.refused;
        context.lines.say("cannot finish run " + std::to_string(run) +
                          ", which was stopped: " + platform::shownText(kept.dosName) + ": " +
                          platform::journalErrorText(errno) + "; its message texts stay");
        return;
    }
    recut::CutSettings settings;
    settings.leftovers = &context.leftovers;
    settings.stopAsked = [&context] { return stopAsked(context); };
    settings.onSystemRefusal = [&context] { ++context.tally.refused; };
    const recut::CutOutcome outcome = recut::cutPlanned(plan, *journal, settings);
    journal.reset();
    if (context.log.isOpen()) {
        for (const recut::AreaCut& area : outcome.areas) {
            if (area.texts != 0)
                logRecutLines(context.log, run, area.path, area.texts);
        }
    }
    context.lines.say(finishedRunLine(run, outcome.texts));
}

}  // namespace

std::string finishedRunLine(uint32_t run, uint32_t texts) {
    return "finished run " + std::to_string(run) + ", which was stopped: " + std::to_string(texts) +
           " message texts cut";
}

void finishStoppedRuns(RunContext& context) {
    if (context.stoppedRunsLooked)
        return;
    context.stoppedRunsLooked = true;
    // The finishing changes texts too: only a run that may change the base
    // does it, and only while it holds the lock (no undo meanwhile). With
    // --no-journal too: the work is the killed run's, journaled in its own
    // journal, not in the journal this run does without.
    if (!runMayWrite(context.options) || context.journalFailed || context.bbsRoot.empty() ||
        !context.runLock.held())
        return;
    const auto kept = platform::listJournals(journalDirectoryOf(context.bbsRoot));
    if (!kept)
        return;
    for (const platform::KeptJournal& journal : *kept) {
        if (stopAsked(context))
            return;
        if (journal.run == context.runNumber && context.runNumber != 0)
            continue;
        const KeptRunState state = keptRunState(journal.dosName);
        if (!state.readable || !state.started || state.ended || state.undoStarted)
            continue;
        finishOne(context, journal);
    }
}
