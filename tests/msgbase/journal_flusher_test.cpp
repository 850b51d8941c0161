// The scan over the real journal and its flusher process: every header
// record is written only after a flush of the journal holding its entry has
// answered (the flusher's answer, or a flush made in place), whether the
// flusher works to the end, is killed, fails a flush, or a stop comes while a
// flush is under way. The order is seen in the run's process, through the
// table of system calls: each answer received, each flush made in place and
// each header write, in the order they came.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "msgbase/file_journal.h"
#include "msgbase/rule_words.h"
#include "msgbase_fixture.h"
#include "platform/files.h"
#include "platform/journal_files.h"
#include "platform/system_calls.h"
#include "support/expected_log.h"
#include "support/file_faults.h"

namespace {

using msgtest::makeHeader;
using platform::detail::NativeFile;

constexpr int64_t RECORD = 128;
constexpr std::size_t GROUP = 256;  // scan_state.h's GROUP_RECORDS
constexpr std::size_t ANSWER_BYTES = 12;

// What the run's process saw, in order.
struct Seen {
    enum Kind { Answer, FlushedHere, HeaderWrite } kind;
    int64_t mark = 0;  // an answer's or a flush's: the journal's length it covers
    int error = 0;     // an answer's errno
    int64_t offset = 0;
    std::string bytes;  // a header write's record as written
};

struct Watch {
    pid_t run = 0;
    pid_t flusher = 0;
    std::vector<Seen> seen;
    std::string answer;  // an answer's bytes as they come
    long journalWrites = 0;
    // Run before each journal write in the run's process.
    std::function<void()> beforeJournalWrite;
    pid_t (*fork)() = nullptr;
    ssize_t (*receive)(int, void*, std::size_t) = nullptr;
    bool (*flush)(NativeFile) = nullptr;
    long (*write)(NativeFile, const char*, std::size_t) = nullptr;
};
Watch watch;

bool inRun() {
    return ::getpid() == watch.run;
}

pid_t forkSeen() {
    const pid_t pid = watch.fork();
    if (pid > 0)
        watch.flusher = pid;
    return pid;
}

ssize_t receiveSeen(int socket, void* into, std::size_t count) {
    const ssize_t n = watch.receive(socket, into, count);
    if (n > 0 && inRun()) {
        watch.answer.append(static_cast<const char*>(into), static_cast<std::size_t>(n));
        while (watch.answer.size() >= ANSWER_BYTES) {
            Seen s{Seen::Answer, 0, 0, 0, {}};
            std::memcpy(&s.mark, watch.answer.data(), sizeof s.mark);
            std::memcpy(&s.error, watch.answer.data() + sizeof s.mark, sizeof s.error);
            watch.seen.push_back(s);
            watch.answer.erase(0, ANSWER_BYTES);
        }
    }
    return n;
}

bool flushSeen(NativeFile file) {
    const bool ok = watch.flush(file);
    if (ok && inRun()) {
        struct stat st {};
        EXPECT_EQ(::fstat(static_cast<int>(file), &st), 0);
        watch.seen.push_back({Seen::FlushedHere, static_cast<int64_t>(st.st_size), 0, 0, {}});
    }
    return ok;
}

long writeSeen(NativeFile file, const char* bytes, std::size_t count) {
    if (inRun()) {
        ++watch.journalWrites;
        if (watch.beforeJournalWrite)
            watch.beforeJournalWrite();
    }
    return watch.write(file, bytes, count);
}

// The flusher killed, and dead (its side of the socket closed) before the
// run goes on; left for the run to reap.
void killFlusher() {
    ASSERT_GT(watch.flusher, 0);
    ASSERT_EQ(::kill(watch.flusher, SIGKILL), 0);
    siginfo_t info{};
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(watch.flusher), &info, WEXITED | WNOWAIT), 0);
}

long answers() {
    long n = 0;
    for (const Seen& s : watch.seen)
        n += s.kind == Seen::Answer ? 1 : 0;
    return n;
}

class JournalFlusherTest : public msgtest::AreaTest {
  protected:
    void SetUp() override {
        ::setenv("CULLWARD_DRIVE_C", journalDir.path().c_str(), 1);
        platform::clearNameCache();
        ASSERT_TRUE(platform::makeJournalDirectory("C:\\TOLVANE\\UNDO"));
        watch = Watch{};
        watch.run = ::getpid();
        // The faults' entries first, then these over them.
        filefaults::failJournalFlushes(0);
        filefaults::allowJournalFlusher(true);
        auto& calls = platform::detail::systemCalls;
        watch.fork = std::exchange(calls.forkFlusher, forkSeen);
        watch.receive = std::exchange(calls.flusherReceive, receiveSeen);
        watch.flush = std::exchange(calls.journalFlush, flushSeen);
        watch.write = std::exchange(calls.journalWrite, writeSeen);
        filefaults::afterRecordTransfer([this](bool wrote, int64_t offset) {
            if (wrote)
                watch.seen.push_back({Seen::HeaderWrite, 0, 0, offset,
                                      headerBytes().substr(static_cast<std::size_t>(offset),
                                                           static_cast<std::size_t>(RECORD))});
        });
    }
    void TearDown() override {
        context.journal.reset();  // the flusher ends with it
        filefaults::reset();
        auto& calls = platform::detail::systemCalls;
        calls.flusherReceive = watch.receive;
        calls.journalFlush = watch.flush;
        calls.journalWrite = watch.write;
        filefaults::allowJournalFlusher(false);
        watch = Watch{};
        ::unsetenv("CULLWARD_DRIVE_C");
        platform::clearNameCache();
    }

    // The journal made now: a flusher starts beside it unless `started` is
    // false.
    void makeJournal(bool started = true) {
        auto made = FileJournal::create(name, nullptr);
        ASSERT_NE(made, nullptr);
        fileJournal = made.get();
        EXPECT_EQ(fileJournal->flushesBeside(), started);
        context.journal = std::move(made);
    }
    // `count` messages; every third one's subject says "sale".
    void writeArea(uint16_t count) {
        area.clear();
        for (uint16_t n = 1; n <= count; ++n)
            area.push_back(makeHeader(n, "Sender", "All", n % 3 == 0 ? "for sale" : "hello", 0));
        writeHeaders(area);
    }
    ScanOutcome markSales() {
        context.options.markBagged = true;
        setRule("sale");
        return scan(LOCATION_SUBJECT, CRITERIA_KILL_ALL);
    }
    // The records the scan has written (each picked one, in file order).
    std::vector<int64_t> written() const {
        std::vector<int64_t> offsets;
        for (const Seen& s : watch.seen) {
            if (s.kind == Seen::HeaderWrite)
                offsets.push_back(s.offset);
        }
        return offsets;
    }
    static std::vector<int64_t> picked(std::size_t first, std::size_t count) {
        std::vector<int64_t> offsets;
        for (std::size_t i = 0; i < count; ++i)
            offsets.push_back(static_cast<int64_t>(3 * (first + i) + 2) * RECORD);
        return offsets;
    }

    // Each HeaderChange on the disk with the journal's length where it ends.
    struct Journaled {
        int64_t offset;
        std::string after;
        int64_t end;
    };
    std::vector<Journaled> journaled() const {
        const std::string all = journalDir.read("TOLVANE/UNDO/00000001.JNL");
        std::vector<Journaled> list;
        if (all.empty())
            return list;
        EXPECT_TRUE(journal::isFileHeader(all));
        journal::EntryReader reader;
        reader.feed(std::string_view(all).substr(journal::HEADER_BYTES));
        reader.endOfFile();
        while (auto e = reader.next()) {
            if (const auto* change = std::get_if<journal::HeaderChange>(&*e))
                list.push_back({change->offset,
                                std::string(change->after.begin(), change->after.end()),
                                static_cast<int64_t>(journal::HEADER_BYTES) + reader.goodLength()});
        }
        EXPECT_FALSE(reader.ended()) << "the journal ends in a torn entry";
        return list;
    }
    // Every header write came after a flush that covers its entry had
    // answered: the faults, one line each.
    std::vector<std::string> writtenAhead() const {
        const std::vector<Journaled> list = journaled();
        std::vector<std::string> faults;
        int64_t covered = 0;
        for (const Seen& s : watch.seen) {
            if ((s.kind == Seen::Answer && s.error == 0) || s.kind == Seen::FlushedHere)
                covered = std::max(covered, s.mark);
            if (s.kind != Seen::HeaderWrite)
                continue;
            bool found = false;
            for (const Journaled& j : list)
                found = found || (j.offset == s.offset && j.after == s.bytes && j.end <= covered);
            if (!found)
                faults.push_back("record at " + std::to_string(s.offset) +
                                 " written before a flush of its entry answered");
        }
        return faults;
    }
    void expectMarked(const std::vector<int64_t>& offsets) const {
        const std::string now = headerBytes();
        std::map<int64_t, bool> marked;
        for (const int64_t o : offsets)
            marked[o] = true;
        for (std::size_t i = 0; i < area.size(); ++i) {
            const auto offset = static_cast<int64_t>(i) * RECORD;
            EXPECT_EQ(now.substr(i * RECORD, RECORD) != msgtest::recordBytes(area[i]),
                      marked.count(offset) == 1)
                << "record " << i;
        }
    }

    testsupport::TempDir journalDir;
    const std::string name = "C:\\TOLVANE\\UNDO\\00000001.JNL";
    FileJournal* fileJournal = nullptr;
    std::vector<MessageHeader> area;
};

// Four groups' worth (800 picked of 2400), each written while the next
// one's flush is under way, each after its own flush answered.
TEST_F(JournalFlusherTest, EveryHeaderWriteFollowsTheAnswerForItsEntry) {
    struct Way {
        const char* name;
        CriteriaCode criteria;
        bool markBagged;
        const char* changeTo;
    };
    const Way ways[] = {
        {"delete, texts cut", CRITERIA_KILL_ALL, false, ""},
        {"/MB", CRITERIA_KILL_ALL, true, ""},
        {"CHANGE_TO", CRITERIA_CHANGE_TO, false, "Sold"},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        writeArea(2400);
        for (uint16_t file = 1; file <= 240; ++file) {
            std::string bytes;
            for (int n = 1; n <= 10; ++n)
                bytes += msgtest::marker(n - 1) + "Text " + std::to_string(n) + "\r\n";
            char textName[16];
            std::snprintf(textName, sizeof textName, "%05u.MES", file);
            writeText(textName, bytes);
        }
        ::unlink(journalDir.file("TOLVANE/UNDO/00000001.JNL").c_str());
        watch.seen.clear();
        makeJournal();
        context.options.markBagged = way.markBagged;
        setRule("sale", way.changeTo);
        EXPECT_EQ(scan(LOCATION_SUBJECT, way.criteria), ScanOutcome::Done);
        EXPECT_FALSE(fileJournal->failed());
        EXPECT_TRUE(fileJournal->flushesBeside());
        EXPECT_GE(answers(), 4) << "the flushes made beside the run";
        EXPECT_EQ(written(), picked(0, 800));
        EXPECT_EQ(writtenAhead(), std::vector<std::string>{});
        context.journal.reset();
    }
}

// The flusher is killed once it has answered a flush, before the next
// group's flush is asked: that flush and every one after it are made in
// place, the run writes every record picked, each after its entry's flush.
TEST_F(JournalFlusherTest, AFlusherGoneLeavesTheFlushesToTheRun) {
    writeArea(2400);
    makeJournal();
    bool killed = false;
    long answersAtKill = 0;
    watch.beforeJournalWrite = [&] {
        if (!killed && answers() > 0) {
            killed = true;
            answersAtKill = answers();
            killFlusher();
        }
    };
    EXPECT_EQ(markSales(), ScanOutcome::Done);
    ASSERT_TRUE(killed);
    EXPECT_FALSE(fileJournal->failed());
    EXPECT_FALSE(fileJournal->flushesBeside()) << "the flusher's end seen";
    EXPECT_EQ(answers(), answersAtKill) << "no answer after the kill";
    EXPECT_EQ(written(), picked(0, 800));
    EXPECT_EQ(writtenAhead(), std::vector<std::string>{});
}

// The flusher's second flush fails (its table holds the fault; the run's
// flushes would be made): the journal fails with that errno, the group that
// waited for the flush is not written, and it and every record picked after
// it are told as a dry run tells them; the journal ends where the last good
// flush left it, with the first group's entries.
TEST_F(JournalFlusherTest, AFlushFailedInTheFlusherWritesNoneOfItsGroup) {
    writeArea(2400);
    filefaults::failJournalFlushes(EIO, 1, 1);
    makeJournal();
    filefaults::failJournalFlushes(0);
    startLog();
    EXPECT_EQ(markSales(), ScanOutcome::Done);
    const std::string log = finishLog();
    EXPECT_TRUE(fileJournal->failed());
    EXPECT_NE(fileJournal->failure().find(platform::journalErrorText(EIO)), std::string::npos)
        << fileJournal->failure();
    EXPECT_EQ(written(), picked(0, GROUP));
    expectMarked(picked(0, GROUP));
    EXPECT_EQ(writtenAhead(), std::vector<std::string>{});
    EXPECT_EQ(journaled().size(), GROUP) << "the journal as the first flush left it";
    EXPECT_NE(log.find(expectedlog::count(expectedlog::Mode::Mark, 800)), std::string::npos);
}

// A stop comes as the second group's flush is asked: the first group is
// written, then the second, picked before the stop, once its flush has
// answered; nothing picked after it.
TEST_F(JournalFlusherTest, AStopWithAFlushUnderWayWritesItsGroupAfterItsAnswer) {
    writeArea(2400);
    makeJournal();
    long answersAtStop = -1;
    watch.beforeJournalWrite = [&] {
        if (answersAtStop < 0 && watch.journalWrites == 2) {
            answersAtStop = answers();
            context.abortRequested = true;
        }
    };
    EXPECT_EQ(markSales(), ScanOutcome::Aborted);
    EXPECT_EQ(answersAtStop, 1) << "the first group's flush answered, the second's asked";
    EXPECT_FALSE(fileJournal->failed());
    EXPECT_EQ(written(), picked(0, 2 * GROUP));
    expectMarked(picked(0, 2 * GROUP));
    EXPECT_EQ(writtenAhead(), std::vector<std::string>{});
}

}  // namespace
