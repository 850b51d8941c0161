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

namespace {

// The journal's entries, read from the first again for each pass.
class JournalReading final : public recut::JournalSource {
  public:
    explicit JournalReading(std::string dosName) : dosName_(std::move(dosName)) {}

    bool restart() override {
        file_.close();
        if (!file_.openForReading(dosName_))
            return false;
        std::array<char, journal::HEADER_BYTES> header{};
        std::size_t got = 0;
        while (got < header.size()) {
            const long n = file_.read(header.data() + got, header.size() - got);
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        return got == header.size() &&
               journal::isFileHeader(std::string_view(header.data(), header.size()));
    }
    long read(char* into, std::size_t count) override { return file_.read(into, count); }
    void close() { file_.close(); }

  private:
    std::string dosName_;
    platform::JournalFile file_;
};

std::string upperDos(std::string_view path) {
    std::string upper(path);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        else if (c == '/')
            c = '\\';
    }
    return upper;
}

// An area of the journal is worked in only under the BBS root, and never
// through "." or "..": the journal may be old, and its paths are no rule
// file's.
bool areaUnderRoot(const std::string& areaPath, const std::string& bbsRoot) {
    const std::string area = upperDos(areaPath);
    std::string root = upperDos(bbsRoot);
    if (root.empty())
        return false;
    if (root.back() != '\\')
        root += '\\';
    if (area.compare(0, root.size(), root) != 0)
        return false;
    for (std::size_t start = root.size(); start <= area.size();) {
        std::size_t end = area.find('\\', start);
        if (end == std::string::npos)
            end = area.size();
        const std::string_view part(area.data() + start, end - start);
        if (part == "." || part == "..")
            return false;
        start = end + 1;
    }
    return true;
}

bool stopAsked(RunContext& context) {
    platform::pollBreak();
    return context.abortRequested;
}

void finishOne(RunContext& context, const platform::KeptJournal& kept) {
    JournalReading reading(kept.dosName);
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
