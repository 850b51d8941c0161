// --undo: which run, its journal read and checked, the engine run over it,
// and what it did said.
#include "run/undo_run.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "msgbase/journal_format.h"
#include "msgbase/undo.h"
#include "platform/ascii.h"
#include "platform/exit_codes.h"
#include "platform/journal_files.h"
#include "platform/runtime.h"
#include "platform/shown_text.h"
#include "platform/signals.h"
#include "run/journal_run.h"
#include "run/log_lines.h"

namespace {

// Left items named one by one; past these, a count per area.
constexpr std::size_t LEFT_NAMED = 100;

// The undo's own entries, added to the run's journal: opened for adding the
// first time, cut back to its last good entry (a torn one goes), and each
// entry on the disk before the undo goes on.
class JournalMarks final : public undo::UndoMarks {
  public:
    // Only the name is kept here; nothing is opened until the first mark(), so an undo that never
    // has anything to mark leaves the journal's bytes as they were.
    explicit JournalMarks(std::string dosName) : dosName_(std::move(dosName)) {}

    bool mark(const journal::Entry& entry) override {
        // The first call pays for open(), which reads the whole journal again; later calls find
        // the file open and go straight to the append.
        if (!file_.isOpen() && !open())
            return false;
        std::string framed;
        journal::appendEntry(entry, framed);
        // The entry counts as marked only when both the append and the flush succeed. The errno of
        // whichever failed is kept for why(), which undoKeptRun prints when the outcome is
        // NotMarked.
        if (!file_.append(framed) || !file_.flush()) {
            error_ = errno;
            return false;
        }
        return true;
    }
    std::string why() const { return platform::journalErrorText(error_, file_.refusedOwner()); }

  private:
    bool open() {
        // A reading of its own, apart from the one undoKeptRun hands to the engine, so this pass
        // does not move the engine's place in the journal.
        KeptJournalReading reading(dosName_);
        if (!reading.restart()) {
            error_ = errno;
            return false;
        }
        journal::EntryReader reader;
        std::array<char, 64 * 1024> buffer{};
        for (;;) {
            const long got = reading.read(buffer.data(), buffer.size());
            if (got < 0) {
                error_ = errno;
                return false;
            }
            // A read of 0 bytes is the end of the file and has to be told to the reader before the
            // drain below, so that it can settle what it still holds; the loop then ends.
            if (got == 0)
                reader.endOfFile();
            else
                reader.feed(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
            // The entries themselves are dropped here. Taking each one out is what moves the
            // reader on, and only goodLength() is wanted afterwards.
            while (reader.next()) {
            }
            if (got == 0 || reader.ended())
                break;
        }
        reading.close();
        // goodLength() leaves out the header, so it is added back to get a length in the file.
        // With 200 good bytes and 30 torn ones after the header, the file is cut to HEADER_BYTES +
        // 200 and the new entry lands right behind the last good one.
        const int64_t length = static_cast<int64_t>(journal::HEADER_BYTES) + reader.goodLength();
        if (!file_.openForAppend(dosName_, length)) {
            error_ = errno;
            return false;
        }
        return true;
    }

    std::string dosName_;
    platform::JournalFile file_;
    int error_ = 0;
};

// Whether an undo of the run ended complete, as its journal says.
bool undoneAlready(const std::string& dosName) {
    KeptJournalReading reading(dosName);
    return undo::undoneAlready(reading);  // one it cannot read: the undo itself says why
}

void say(std::FILE* err, const std::string& line) {
    std::fputs(("cullward: " + line + "\n").c_str(), err);
}

// Brings paths to one spelling so that areaUnderRoot can compare them byte by byte: "c:/bbs/msg"
// becomes "C:\BBS\MSG". Works on its own copy, so the caller's path keeps its case for messages.
std::string upperDos(std::string path) {
    for (char& c : path) {
        if (c == '/')
            c = '\\';
        c = platform::foldAsciiUpper(c);
    }
    return path;
}

// Turns the cause of a stop into the signal whose exit code undoKeptRun returns. The stop key has
// no signal of its own and counts as an interrupt.
int signalOf(platform::BreakCause cause) {
    switch (cause) {
        case platform::BreakCause::HangUp:
            return platform::HANG_UP_SIGNAL;
        case platform::BreakCause::Terminate:
            return platform::TERMINATE_SIGNAL;
        case platform::BreakCause::Interrupt:
        case platform::BreakCause::StopKey:
            break;
    }
    return platform::INTERRUPT_SIGNAL;
}

std::string itemText(const std::string& area, uint16_t number) {
    return platform::shownText(area) + " #" + std::to_string(number);
}

// Each left item on its own line, the first LEFT_NAMED of them; then how
// many more each area has.
void sayLeft(std::FILE* err, const std::vector<undo::LeftItem>& left, const char* label) {
    // Keyed by area, so the closing counts come one line per area in name order. With 103 items,
    // the last three being two in area A and one in B, the 100 named lines are followed by "A: 2
    // more" and "B: 1 more".
    std::map<std::string, std::size_t> more;
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (i < LEFT_NAMED)
            say(err,
                std::string(label) + itemText(left[i].area, left[i].number) + ": " + left[i].why);
        else
            ++more[left[i].area];
    }
    for (const auto& [area, count] : more)
        say(err, std::string(label) + platform::shownText(area) + ": " + std::to_string(count) +
                     " more");
}

// The kept journal of the run asked for, or of the newest not undone.
struct Chosen {
    std::optional<platform::KeptJournal> journal;
    int exitCode = EXIT_DONE;  // when there is none to undo
};

// Leaves journal empty when there is nothing to play back, having already said why on err; the
// caller then just returns exitCode.
Chosen chooseJournal(const RunOptions& options, const std::string& directory, std::FILE* err) {
    Chosen chosen;
    const auto kept = platform::listJournals(directory);
    if (!kept) {
        say(err,
            platform::shownText(directory) + " cannot be read: " + platform::openErrorText(errno));
        chosen.exitCode = EXIT_IO_ERROR;
        return chosen;
    }
    // Zero stands for no run number given. A run asked for by number is taken even if it was
    // undone before; the engine's alreadyUndone answer covers that case later.
    if (options.undoRun != 0) {
        for (const platform::KeptJournal& journal : *kept) {
            if (journal.run == options.undoRun)
                chosen.journal = journal;
        }
        if (!chosen.journal) {
            say(err, "no journal of run " + std::to_string(options.undoRun) + " is kept in " +
                         platform::shownText(directory) +
                         " (never made, or removed since): nothing to undo");
            chosen.exitCode = EXIT_USAGE;
        }
        return chosen;
    }
    // Goes from the back, which relies on the list running from oldest to newest. With runs 5, 6
    // and 7 kept and 7 undone, 6 is chosen. Each journal looked at on the way is opened and read.
    for (auto it = kept->rbegin(); it != kept->rend(); ++it) {
        if (!undoneAlready(it->dosName)) {
            chosen.journal = *it;
            return chosen;
        }
    }
    // exitCode stays EXIT_DONE: having no run left to undo is a normal end, unlike a numbered run
    // that is not there, which gives EXIT_USAGE.
    std::fputs((std::string(NO_RUN_TO_UNDO) + "\n").c_str(), err);
    return chosen;
}

// A log that cannot be opened is reported and passed over; the undo has already happened by now,
// and its exit code does not depend on the log.
void logUndo(RunContext& context, uint32_t run, const undo::Outcome& outcome) {
    platform::TextStream log;
    const std::string path = context.bbsRoot + "TOLVANE\\CULLWARD.LOG";
    if (!log.open(path, platform::TextMode::Append)) {
        // Saved before the message is put together, as the calls that build it may change errno.
        const int reason = errno;
        context.lines.say(
            "Unable To Open " + platform::shownText(path) +
            " (No Logging Will Be Provided This Session): " + platform::openErrorText(reason));
        return;
    }
    logUndoLines(log, platform::localTime(), run, outcome.headers, outcome.texts,
                 outcome.left.size(), context.options.dryRun);
    log.close();
}

}  // namespace

std::string undoneLine(uint32_t run, uint32_t headers, uint32_t texts) {
    return "cullward: undone: run " + std::to_string(run) + ", " + std::to_string(headers) +
           " headers, " + std::to_string(texts) + " text files put back";
}

std::string incompleteUndoLine(uint32_t run, uint32_t headers, uint32_t texts, std::size_t left) {
    return "cullward: incomplete: run " + std::to_string(run) + ", " + std::to_string(headers) +
           " headers, " + std::to_string(texts) + " text files put back, " + std::to_string(left) +
           " left";
}

std::string nothingToPutBackLine(uint32_t run) {
    return "cullward: undone: run " + std::to_string(run) + ", nothing to put back";
}

bool areaUnderRoot(const std::string& areaPath, const std::string& bbsRoot) {
    const std::string area = upperDos(areaPath);
    std::string root = upperDos(bbsRoot);
    // An empty root would match the start of any path, and back() below must not be called on an
    // empty string.
    if (root.empty())
        return false;
    // The closing separator makes the match end at a whole component: without it, root "C:\BBS"
    // would also accept "C:\BBS2\MSG".
    if (root.back() != '\\')
        root += '\\';
    if (area.compare(0, root.size(), root) != 0)
        return false;
    std::size_t start = root.size();
    // The prefix alone is not enough, since "C:\BBS\..\DOS" begins with the root and still leaves
    // it. The parts after the root are checked one at a time: here the first is "..", so the
    // answer is false. A trailing separator only gives an empty last part, which passes.
    while (start <= area.size()) {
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

// The caller must have tried for the run lock beforehand; this function only looks at the result.
// The steps are the root, the lock, the choice of journal, the engine, then the messages and the
// log, so the failures found before the engine starts return with nothing put back.
int undoKeptRun(RunContext& context, std::FILE* out, std::FILE* err) {
    const std::optional<std::string> root = bbsRootFromEnvironment();
    if (!root) {
        say(err, "GTPATH is not set; it must name the BBS root, e.g. C:\\BBS");
        return EXIT_NO_GTPATH;
    }
    context.bbsRoot = *root;
    const bool dryRun = context.options.dryRun;
    // A dry run may go on without the lock, as it gets no marks object and so adds nothing to the
    // journal.
    if (!dryRun && !context.runLock.held()) {
        say(err,
            platform::shownText(runLockNameOf(*root)) + " cannot be taken: " +
                platform::openErrorText(context.runLockError != 0 ? context.runLockError : EIO) +
                "; nothing was changed");
        return EXIT_CANT_CREATE;
    }
    const std::string directory = journalDirectoryOf(*root);
    const Chosen chosen = chooseJournal(context.options, directory, err);
    if (!chosen.journal)
        return chosen.exitCode;
    const platform::KeptJournal& kept = *chosen.journal;

    // A stop from outside ends the undo between two things it puts back.
    platform::installSignalHandlers();
    std::optional<platform::BreakCause> stop;
    // Only the first cause is kept, so a second signal arriving while the undo winds down does not
    // change the exit code.
    platform::setBreakHandler([&stop](platform::BreakCause cause) {
        if (!stop)
            stop = cause;
        return 1;
    });

    KeptJournalReading reading(kept.dosName);
    JournalMarks marks(kept.dosName);
    undo::Settings settings;
    settings.dryRun = dryRun;
    settings.nowSeconds = static_cast<int64_t>(std::time(nullptr));
    // Polls before looking, so that a break still waiting can reach the handler above and set stop
    // in time for this answer.
    settings.stopAsked = [&stop] {
        platform::pollBreak();
        return stop.has_value();
    };
    settings.areaAllowed = [&root](const std::string& area) { return areaUnderRoot(area, *root); };
    settings.wouldPutBack = [out](const undo::PutBackItem& item) {
        const std::string what = item.textFile.empty() ? itemText(item.area, item.number)
                                                       : platform::shownText(item.textFile);
        std::fputs(("would put back: " + what + "\n").c_str(), out);
    };
    // The null pointer is what keeps a dry run from writing marks.
    const undo::Outcome outcome = undo::undoRun(reading, dryRun ? nullptr : &marks, settings);
    // The engine may end without having learned a run number, which shows as 0; the number from
    // the directory listing then serves for the lines below.
    const uint32_t run = outcome.run != 0 ? outcome.run : kept.run;
    const std::string journalName = platform::shownText(kept.dosName);
    switch (outcome.ended) {
        case undo::Outcome::Ended::Unreadable:
            say(err, journalName + " cannot be read: " + reading.why() +
                         "; it is not undone, nothing more was changed");
            // Refused (another account's, a link) or unreadable: not undone.
            return EXIT_INCOMPLETE;
        case undo::Outcome::Ended::AreaRefused:
            say(err, journalName + " names an area outside the BBS root (" +
                         platform::shownText(outcome.refusedArea) +
                         "): it is not undone, nothing was changed");
            return EXIT_INCOMPLETE;
        case undo::Outcome::Ended::NotMarked:
            say(err, journalName + " cannot be written: " + marks.why() + "; nothing was changed");
            return EXIT_CANT_CREATE;
        case undo::Outcome::Ended::Done:
        case undo::Outcome::Ended::Stopped:
            break;
    }
    // Lists every item on out with no limit, unlike sayLeft, and flushes so that the list comes
    // ahead of the closing line on err when both go to one terminal.
    if (dryRun) {
        for (const undo::LeftItem& item : outcome.left)
            std::fputs(("would leave: " + itemText(item.area, item.number) + ": " + item.why + "\n")
                           .c_str(),
                       out);
        std::fflush(out);
    } else {
        sayLeft(err, outcome.left, "left: ");
    }
    // A run found already undone adds no second block to the log.
    if (context.options.logging && !outcome.alreadyUndone)
        logUndo(context, run, outcome);
    std::string last;
    // Done is checked as well as the zero counts: an undo stopped before its first item also has
    // nothing counted, and must read "incomplete: ... 0 headers, 0 text files put back, 0 left"
    // and not "nothing to put back".
    if (outcome.alreadyUndone ||
        (outcome.headers == 0 && outcome.texts == 0 && outcome.left.empty() &&
         outcome.ended == undo::Outcome::Ended::Done))
        last = nothingToPutBackLine(run);
    else if (outcome.left.empty() && outcome.ended == undo::Outcome::Ended::Done)
        last = undoneLine(run, outcome.headers, outcome.texts);
    else
        last = incompleteUndoLine(run, outcome.headers, outcome.texts, outcome.left.size());
    if (dryRun)
        last += " (dry run: nothing was changed)";
    std::fputs((last + "\n").c_str(), err);
    // A stop decides the exit code before the left items do, so a caller sees the signal even when
    // items were left as well.
    if (outcome.ended == undo::Outcome::Ended::Stopped)
        return exitCodeOfSignal(signalOf(stop.value_or(platform::BreakCause::Terminate)));
    return outcome.left.empty() ? EXIT_DONE : EXIT_INCOMPLETE;
}
