#include "run/journal_run.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "msgbase/file_journal.h"
#include "msgbase/journal_format.h"
#include "platform/exit_codes.h"
#include "platform/fd_write.h"
#include "platform/files.h"
#include "platform/journal_files.h"
#include "platform/shown_text.h"
#include "platform/standard_fds.h"
#include "run/run_report.h"
#include "screens/run_alerts.h"

namespace {

constexpr int64_t SECONDS_A_DAY = 24 * 60 * 60;
// What a full disk's retention frees at least before the journal tries
// again, where there is that much to remove.
constexpr int64_t ROOM_TO_MAKE = 16LL * 1024 * 1024;
// Tries at the next number when a file of another's has the one chosen.
constexpr int NUMBER_TRIES = 8;

int64_t nowSeconds() {
    return static_cast<int64_t>(std::time(nullptr));
}

std::string counterNameOf(const std::string& directory) {
    return directory + "\\LASTRUN.NUM";
}

void sayAtOnce(const std::string& line) {
    (void)platform::writeAll(platform::STANDARD_ERROR, "cullward: " + line + "\n");
}

// The number after the last one given, by the counter and by the journals
// kept (either may be missing: a counter lost, or every journal removed).
uint32_t nextRunNumber(const std::string& directory,
                       const std::vector<platform::KeptJournal>& kept) {
    uint32_t last = platform::readLastRun(counterNameOf(directory)).value_or(0);
    for (const platform::KeptJournal& journal : kept)
        last = std::max(last, journal.run);
    return last + 1;
}

// The run changes nothing from here on: said in the alert and on stderr,
// with the way to run without a journal. `why` is the failure as the
// journal said it, or else made of the errno.
void journalRefused(RunContext& context, const std::string& name, int errorNumber,
                    const std::string& why = "") {
    // Want of memory, in the system's calls too, ends the run as every want
    // of memory does.
    if (errorNumber == ENOMEM) {
        // Asked of the heap first, whose refusal gives back the run's
        // reserve (or ends the run when there is none): the exception
        // itself needs memory to be made.
        std::vector<char> room;
        room.reserve(4096);
        room = {};
        throw std::bad_alloc();
    }
    context.journalFailed = true;
    // A journal that failed to be made at the run's first change is the
    // deferred one (below), which is answering its caller: it stays, failed.
    if (!context.journalDeferred)
        context.journal.reset();
    context.options.dryRun = true;
    const std::string said =
        why.empty()
            ? withOpenReason(context, "cannot write the run's journal " + platform::shownText(name),
                             errorNumber)
            : "cannot write the run's journal " + platform::shownText(why);
    sayAlert(context, said +
                          "; nothing is changed: the run goes on as a dry run (--no-journal "
                          "runs without a journal)");
    if (context.windows.created)
        showJournalUnwritable(name);
}

// A full disk: the oldest kept journals go (never the run's own) until some
// room is made.
bool makeRoom(const std::string& directory, uint32_t current) {
    const auto kept = platform::listJournals(directory);
    if (!kept)
        return false;
    int64_t freed = 0;
    bool removed = false;
    for (const platform::KeptJournal& journal : *kept) {
        if (journal.run == current)
            continue;
        if (platform::removeJournal(journal.dosName)) {
            removed = true;
            freed += journal.bytes;
        }
        if (freed >= ROOM_TO_MAKE)
            break;
    }
    return removed;
}

// "2027-01-03T23:53:14Z": the civil date of a count of days since
// 1970-01-01 (Howard Hinnant's days_from_civil, backwards), so that no
// system's gmtime is needed.
std::string isoTime(int64_t seconds) {
    int64_t days = seconds / SECONDS_A_DAY;
    int64_t rest = seconds % SECONDS_A_DAY;
    if (rest < 0) {
        rest += SECONDS_A_DAY;
        --days;
    }
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    const int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t mp = (5 * dayOfYear + 2) / 153;
    const int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    std::array<char, 128> text{};
    std::snprintf(text.data(), text.size(), "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ",
                  static_cast<long long>(year), static_cast<long long>(month),
                  static_cast<long long>(day), static_cast<long long>(rest / 3600),
                  static_cast<long long>(rest / 60 % 60), static_cast<long long>(rest % 60));
    return text.data();
}

// What --list-runs says of one journal, read through once.
struct RunSummary {
    bool readable = false;
    std::string refusal;
    std::optional<journal::RunStart> start;
    std::optional<journal::RunEnd> end;
    bool undoStarted = false;
    bool undone = false;
    std::map<uint32_t, std::string> areas;
    std::map<uint32_t, int64_t> furthest;  // each area's furthest record end written
};

RunSummary readSummary(const std::string& dosName) {
    RunSummary summary;
    platform::JournalFile file;
    if (!file.openForReading(dosName)) {
        summary.refusal = platform::journalErrorText(errno, file.refusedOwner());
        return summary;
    }
    std::array<char, 64 * 1024> buffer{};
    std::string header;
    journal::EntryReader reader;
    for (;;) {
        const long got = file.read(buffer.data(), buffer.size());
        if (got < 0) {
            summary.refusal = platform::journalErrorText(errno);
            return summary;
        }
        std::string_view piece(buffer.data(), static_cast<std::size_t>(got));
        if (header.size() < journal::HEADER_BYTES) {
            const std::size_t take = std::min(piece.size(), journal::HEADER_BYTES - header.size());
            header.append(piece.substr(0, take));
            piece.remove_prefix(take);
            if (header.size() == journal::HEADER_BYTES && !journal::isFileHeader(header)) {
                summary.refusal = "not a journal of this version";
                return summary;
            }
        }
        if (got == 0)
            reader.endOfFile();
        else
            reader.feed(piece);
        while (auto entry = reader.next()) {
            if (auto* s = std::get_if<journal::RunStart>(&*entry))
                summary.start = *s;
            else if (auto* e = std::get_if<journal::RunEnd>(&*entry))
                summary.end = *e;
            else if (auto* a = std::get_if<journal::Area>(&*entry))
                summary.areas[a->id] = a->path;
            else if (auto* h = std::get_if<journal::HeaderChange>(&*entry))
                summary.furthest[h->area] =
                    std::max(summary.furthest[h->area],
                             h->offset + static_cast<int64_t>(journal::RECORD_BYTES));
            else if (std::holds_alternative<journal::UndoStart>(*entry))
                summary.undoStarted = true;
            else if (auto* u = std::get_if<journal::UndoEnd>(&*entry))
                summary.undone = summary.undone || u->complete;
        }
        if (got == 0 || reader.ended())
            break;
    }
    if (header.size() < journal::HEADER_BYTES) {
        summary.refusal = "not a journal of this version";
        return summary;
    }
    summary.readable = true;
    return summary;
}

// Whether any area's MESSAGE.CTL is now shorter than the records the run
// wrote there: the host's packer has renumbered it since.
bool packedSince(const RunSummary& summary) {
    for (const auto& [area, furthest] : summary.furthest) {
        const auto path = summary.areas.find(area);
        if (path == summary.areas.end())
            continue;
        platform::RecordFile headers;
        if (!headers.open(path->second + "MESSAGE.CTL", true))
            return true;
        const int64_t length = headers.length();
        if (length >= 0 && length < furthest)
            return true;
    }
    return false;
}

std::string listLine(const platform::KeptJournal& kept) {
    const RunSummary summary = readSummary(kept.dosName);
    std::string line = std::to_string(kept.run);
    const int64_t start = summary.start ? summary.start->startSeconds : kept.modifiedSeconds;
    line += '\t' + isoTime(start);
    line +=
        '\t' + (summary.start ? platform::shownText(summary.start->ruleFile) : std::string("-"));
    if (summary.end) {
        line += '\t' + std::to_string(summary.end->deleted);
        line += '\t' + std::to_string(summary.end->marked);
        line += '\t' + std::to_string(summary.end->changed);
    } else {
        line += "\t-\t-\t-";
    }
    std::vector<std::string> words;
    if (!summary.readable) {
        words.push_back("unreadable: " + platform::shownText(summary.refusal));
    } else {
        if (!summary.end)
            words.emplace_back("unfinished");
        if (summary.undone)
            words.emplace_back("undone");
        else if (summary.undoStarted)
            words.emplace_back("undo unfinished");
        if (packedSince(summary))
            words.emplace_back("packed since");
    }
    line += '\t';
    for (std::size_t i = 0; i < words.size(); ++i)
        line += (i == 0 ? "" : ", ") + words[i];
    return line + "\n";
}

}  // namespace

KeptRunState keptRunState(const std::string& dosName) {
    const RunSummary summary = readSummary(dosName);
    KeptRunState state;
    state.readable = summary.readable;
    state.started = summary.start.has_value();
    state.ended = summary.end.has_value();
    state.undoStarted = summary.undoStarted;
    return state;
}

std::string journalDirectoryOf(const std::string& bbsRoot) {
    return bbsRoot + "TOLVANE\\UNDO";
}

std::string runLockNameOf(const std::string& bbsRoot) {
    return bbsRoot + "TOLVANE\\CULLWARD.LCK";
}

bool runMayWrite(const RunOptions& options) {
    return !options.dryRun && !options.check && !options.listRuns && !options.undo;
}

bool takeRunLock(RunContext& context) {
    const RunOptions& options = context.options;
    const bool mayWrite = runMayWrite(options);
    if (!mayWrite && !options.undo && !options.listRuns)
        return true;
    const std::optional<std::string> root =
        context.bbsRoot.empty() ? bbsRootFromEnvironment() : std::optional(context.bbsRoot);
    if (!root)
        return true;  // the run ends for want of GTPATH, touching nothing
    const std::string name = runLockNameOf(*root);
    platform::RunLock::Taken taken = context.runLock.take(name);
    // TOLVANE made where it is missing, as the run would make it anyway; a
    // listing or an undo makes nothing.
    if (taken == platform::RunLock::Taken::Failed && errno == ENOENT && mayWrite &&
        platform::makeJournalDirectory(journalDirectoryOf(*root)))
        taken = context.runLock.take(name);
    switch (taken) {
        case platform::RunLock::Taken::Yes:
            return true;
        case platform::RunLock::Taken::Held: {
            const long holder = context.runLock.holder();
            context.report.discard();
            sayAtOnce(platform::shownText(name) + " is held by " +
                      (holder > 0 ? "process " + std::to_string(holder) : "another process") +
                      ": another run, undo or listing works on this BBS; nothing was changed");
            platform::exitProcess(EXIT_TEMP_FAILURE);
        }
        case platform::RunLock::Taken::Failed:
            context.runLockError = errno;
            break;
    }
    return true;
}

namespace {

// Makes the run's journal, numbered and begun with its RunStart on the disk;
// null when it cannot be (said through journalRefused).
std::unique_ptr<FileJournal> makeRunJournal(RunContext& context) {
    const std::string directory = journalDirectoryOf(context.bbsRoot);
    if (!platform::makeJournalDirectory(directory)) {
        journalRefused(context, directory, errno);
        return nullptr;
    }
    const int64_t now = nowSeconds();
    const auto kept = platform::listJournals(directory);
    if (!kept) {
        journalRefused(context, directory, errno);
        return nullptr;
    }
    uint32_t run = nextRunNumber(directory, *kept);
    std::unique_ptr<FileJournal> journal;
    std::string name;
    for (int tries = 0; tries < NUMBER_TRIES && !journal; ++tries, ++run) {
        name = platform::journalName(directory, run);
        // The number is spent before its journal is made: a run whose
        // journal then failed never gives its number to a later one.
        if (!platform::writeLastRun(counterNameOf(directory), run)) {
            journalRefused(context, counterNameOf(directory), errno);
            return nullptr;
        }
        journal = FileJournal::create(name, [directory, run] { return makeRoom(directory, run); });
        if (!journal && errno != EEXIST) {
            journalRefused(context, name, errno);
            return nullptr;
        }
    }
    if (!journal) {
        journalRefused(context, name, EEXIST);
        return nullptr;
    }
    --run;
    journal::RunStart start;
    start.run = run;
    start.startSeconds = context.runStartSeconds != 0 ? context.runStartSeconds : now;
    start.ruleFile = context.options.ruleFilePath;
    start.bbsRoot = context.bbsRoot;
    start.markBagged = context.options.markBagged;
    if (!journal->add(start) || !journal->flush()) {
        const std::string why = journal->failure();
        journal.reset();
        (void)platform::removeJournal(name);
        journalRefused(context, name, 0, why);
        return nullptr;
    }
    context.runNumber = run;
    context.journalName = name;
    return journal;
}

// The run's journal, made only when the run is about to change something:
// a night whose rules pick nothing keeps none, spends no run number and
// pays for no flush. Made before its first entry is added, so that its
// RunStart is on the disk before any change, as always.
class DeferredJournal final : public RunJournal {
  public:
    explicit DeferredJournal(RunContext& context) : context_(context) {}
    bool made() const { return journal_ != nullptr; }

    uint32_t areaId(const std::string& areaPath) override {
        return ready() ? journal_->areaId(areaPath) : 0;
    }
    bool add(const journal::Entry& entry) override { return ready() && journal_->add(entry); }
    bool addChange(const journal::HeaderChange& change) override {
        return ready() && journal_->addChange(change);
    }
    bool flush() override { return ready() && journal_->flush(); }
    uint64_t startFlush() override { return ready() ? journal_->startFlush() : 0; }
    bool flushed(uint64_t mark) override { return ready() && journal_->flushed(mark); }
    bool flushesBeside() const override { return journal_ && journal_->flushesBeside(); }
    bool failed() const override { return refused_ || (journal_ && journal_->failed()); }
    std::string failure() const override {
        if (journal_)
            return journal_->failure();
        return refused_ ? std::string("the run's journal could not be made") : std::string();
    }

  private:
    bool ready() {
        if (journal_)
            return true;
        if (refused_)
            return false;
        journal_ = makeRunJournal(context_);
        refused_ = journal_ == nullptr;
        return !refused_;
    }

    RunContext& context_;
    std::unique_ptr<FileJournal> journal_;
    bool refused_ = false;
};

}  // namespace

void startRunJournal(RunContext& context) {
    if (context.journalStarted || !runMayWrite(context.options))
        return;
    context.journalStarted = true;
    if (context.options.noJournal) {
        context.lines.say(NO_JOURNAL_LINE);
        return;
    }
    const std::string directory = journalDirectoryOf(context.bbsRoot);
    // Taken at the process's start; a run started another way (a test's)
    // takes it here.
    if (!context.runLock.held() && context.runLockError == 0)
        (void)takeRunLock(context);
    if (!context.runLock.held()) {
        journalRefused(context, runLockNameOf(context.bbsRoot),
                       context.runLockError != 0 ? context.runLockError : EIO);
        return;
    }
    context.runStartSeconds = nowSeconds();
    removeOldJournals(directory, context.options.keepRunsDays, context.runStartSeconds,
                      KEPT_JOURNALS_BYTES);
    context.journalDeferred = true;
    context.journal = std::make_unique<DeferredJournal>(context);
}

bool runJournalMade(const RunContext& context) {
    const auto* deferred = dynamic_cast<const DeferredJournal*>(context.journal.get());
    return context.journal != nullptr && (deferred == nullptr || deferred->made());
}

int finishRunJournal(RunContext& context, int exitCode) {
    if (runJournalMade(context) && !context.journal->failed()) {
        journal::RunEnd end;
        end.deleted = static_cast<uint32_t>(context.tally.deleted);
        end.marked = static_cast<uint32_t>(context.tally.marked);
        end.changed = static_cast<uint32_t>(context.tally.changed);
        end.exitCode = exitCode;
        // On every way out, that of a run memory failed too: without the
        // memory for its RunEnd the journal ends as a killed run's does,
        // which an undo reads as well.
        try {
            (void)context.journal->add(end);
            (void)context.journal->flush();
        } catch (const std::bad_alloc&) {
        }
    }
    if (context.journal && context.journal->failed() && !context.journalFailed) {
        // Failed while the run went on: the scan said so where it happened.
        context.journalFailed = true;
    }
    // The journal's RunEnd is written once; what the run ends with stays.
    context.journal.reset();
    if (context.journalFailed && (exitCode == EXIT_DONE || exitCode == EXIT_INCOMPLETE))
        return EXIT_CANT_CREATE;
    return exitCode;
}

int removeOldJournals(const std::string& directory, int keepDays, int64_t nowSeconds,
                      int64_t maxBytes) {
    const auto kept = platform::listJournals(directory);
    if (!kept)
        return 0;
    int removed = 0;
    std::vector<platform::KeptJournal> left;
    for (const platform::KeptJournal& journal : *kept) {
        const bool old =
            keepDays == 0 || nowSeconds - journal.modifiedSeconds > keepDays * SECONDS_A_DAY;
        if (old && platform::removeJournal(journal.dosName))
            ++removed;
        else
            left.push_back(journal);
    }
    int64_t total = 0;
    for (const platform::KeptJournal& journal : left)
        total += journal.bytes;
    for (const platform::KeptJournal& journal : left) {
        if (total <= maxBytes)
            break;
        if (platform::removeJournal(journal.dosName)) {
            ++removed;
            total -= journal.bytes;
        }
    }
    return removed;
}

int listKeptRuns(const RunContext& context, std::FILE* out, std::FILE* err) {
    (void)context;
    const std::optional<std::string> root = bbsRootFromEnvironment();
    if (!root) {
        std::fputs("cullward: GTPATH is not set; it must name the BBS root, e.g. C:\\BBS\n", err);
        return EXIT_NO_GTPATH;
    }
    const std::string directory = journalDirectoryOf(*root);
    const auto kept = platform::listJournals(directory);
    if (!kept) {
        std::fprintf(err, "cullward: %s cannot be read: %s\n",
                     platform::shownText(directory).c_str(),
                     platform::openErrorText(errno).c_str());
        return EXIT_IO_ERROR;
    }
    for (auto it = kept->rbegin(); it != kept->rend(); ++it)
        std::fputs(listLine(*it).c_str(), out);
    if (std::fflush(out) != 0 || std::ferror(out) != 0)
        return EXIT_IO_ERROR;
    return EXIT_DONE;
}
