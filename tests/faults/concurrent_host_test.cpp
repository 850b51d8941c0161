// The host BBS keeps working while a scan runs: it rewrites header records
// that no rule picks, at random and right around the record being scanned.
// Every one of its last writes must survive the scan byte for byte (the scan
// writes back only the records it acts on, each as it has just read it),
// and the picked messages must be deleted all the same. The host writes
// while the program stands still between two of its system calls, one write
// at every stop: where the writes fall does not depend on how busy the
// machine is.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <random>

#include "faults/base_checks.h"
#include "faults/program_process.h"
#include "faults/traced_run.h"

namespace {

using e2e::BbsFixture;
using e2e::FixtureMessage;

constexpr std::size_t AREA_SIZE = 4000;
constexpr std::size_t PICK_EVERY = 10;
constexpr std::size_t RECORD_BYTES = 128;
constexpr std::size_t RECEIVER_OFFSET = 34;
constexpr std::size_t HOST_BYTE_OFFSET = 100;  // among the bytes only the host reads

bool picked(std::size_t index) {
    return index % PICK_EVERY == 0;
}

struct HostLog {
    std::vector<std::string> lastWrite;  // per record; empty: never written
    std::size_t writes = 0;
    std::size_t writesDuringScan = 0;
    std::size_t failedWrites = 0;
};

class HostProcess {
  public:
    HostProcess(const std::string& ctlPath, const std::vector<FixtureMessage>& messages)
        : messages_(messages), fd_(open(ctlPath.c_str(), O_RDWR | O_CLOEXEC)) {
        log_.lastWrite.resize(messages.size());
    }
    ~HostProcess() { stop(); }

    const HostLog& stop() {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
        return log_;
    }

    // Half the writes anywhere, half among the records just behind and just
    // ahead of the scan, where a read-ahead or a stale write-back would show.
    void step() {
        if (fd_ < 0)
            return;
        ++round_;
        long index = static_cast<long>(anywhere_(rng_));
        if (round_ % 2 == 0)
            index = static_cast<long>(scanPosition()) + near_(rng_);
        if (index < 0 || index >= static_cast<long>(messages_.size()) ||
            picked(static_cast<std::size_t>(index)))
            return;
        rewrite(static_cast<std::size_t>(index), round_);
    }

  private:
    bool isDeleted(std::size_t index) const {
        char flag = 0;
        return pread(fd_, &flag, 1, static_cast<off_t>(index * RECORD_BYTES)) == 1 && flag == 1;
    }

    // The last picked record the scan has deleted so far.
    std::size_t scanPosition() {
        while (scanAt_ + PICK_EVERY < messages_.size() && isDeleted(scanAt_ + PICK_EVERY))
            scanAt_ += PICK_EVERY;
        return scanAt_;
    }

    void rewrite(std::size_t index, unsigned round) {
        std::string record = e2e::headerBytes(static_cast<uint16_t>(index + 1), messages_[index]);
        char receiver[31] = {};
        std::snprintf(receiver, sizeof receiver, "Host write %u", round);
        std::memcpy(&record[RECEIVER_OFFSET], receiver, sizeof receiver);
        record[HOST_BYTE_OFFSET] = static_cast<char>(round & 0xFF);
        const bool scanUnderWay = isDeleted(0);
        if (pwrite(fd_, record.data(), RECORD_BYTES, static_cast<off_t>(index * RECORD_BYTES)) !=
            static_cast<ssize_t>(RECORD_BYTES)) {
            ++log_.failedWrites;
            return;
        }
        log_.lastWrite[index] = record;
        ++log_.writes;
        const std::size_t lastPicked = (messages_.size() - 1) / PICK_EVERY * PICK_EVERY;
        if (scanUnderWay && !isDeleted(lastPicked))
            ++log_.writesDuringScan;
    }

    const std::vector<FixtureMessage>& messages_;
    int fd_;
    std::size_t scanAt_ = 0;
    HostLog log_;
    unsigned round_ = 0;
    std::mt19937 rng_{20240607};
    std::uniform_int_distribution<std::size_t> anywhere_{0, messages_.size() - 1};
    std::uniform_int_distribution<int> near_{-static_cast<int>(PICK_EVERY),
                                             2 * static_cast<int>(PICK_EVERY)};
};

TEST(ConcurrentHost, ItsRewritesOfUnpickedRecordsSurviveTheScan) {
    BbsFixture bbs;
    std::vector<FixtureMessage> messages = faults::largeArea(AREA_SIZE);
    for (std::size_t i = 0; i < messages.size(); i += PICK_EVERY)
        messages[i].subject = "PICK " + messages[i].subject;
    bbs.writeArea("BUSY", messages);
    bbs.writeRules({"C:\\BBS\\BUSY", "pick", "SUBJECT KILL_ALL", "END"});

    if (!faults::tracingAvailable())
        GTEST_SKIP() << faults::NO_TRACING;
    HostProcess host(bbs.bbs("BUSY/MESSAGE.CTL"), messages);
    faults::Launch launch{{"/LOG"}, faults::programEnvironment(bbs), bbs.root()};
    launch.traced = true;
    const pid_t pid = faults::launchProgram(launch);
    ASSERT_GT(pid, 0);
    // Let go once the last picked message is deleted: the program ends
    // untraced, as a sanitizer's leak check at exit needs.
    const std::size_t lastPicked = (AREA_SIZE - 1) / PICK_EVERY * PICK_EVERY;
    faults::traceUntil(pid, [&] {
        host.step();
        return faults::recordDeleted(bbs.bbs("BUSY/MESSAGE.CTL"), lastPicked);
    });
    const int exitCode = faults::exitCodeOf(faults::waitForExit(pid, 120000));
    const HostLog& log = host.stop();
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(log.failedWrites, 0u);
    EXPECT_GE(log.writesDuringScan, 20u)
        << "the host hardly wrote while the scan ran (" << log.writes << " writes in all)";

    const std::string ctl = bbs.read("BUSY/MESSAGE.CTL");
    ASSERT_EQ(ctl.size(), AREA_SIZE * RECORD_BYTES);
    int damaged = 0;
    for (std::size_t i = 0; i < AREA_SIZE && damaged < 5; ++i) {
        const std::string record = ctl.substr(i * RECORD_BYTES, RECORD_BYTES);
        std::string expected = e2e::headerBytes(static_cast<uint16_t>(i + 1), messages[i]);
        const char* what = "untouched";
        if (picked(i)) {
            expected[0] = 1;
            what = "marked deleted";
        } else if (!log.lastWrite[i].empty()) {
            expected = log.lastWrite[i];
            what = "as the host last wrote it";
        }
        if (record != expected) {
            ADD_FAILURE() << "record " << i + 1 << " is not " << what;
            ++damaged;
        }
    }
    EXPECT_EQ(damaged, 0);

    std::vector<bool> deleted(AREA_SIZE);
    for (std::size_t i = 0; i < AREA_SIZE; ++i)
        deleted[i] = picked(i);
    faults::expectTextFiles(bbs, "BUSY", messages, deleted);
    faults::expectNoTemporaryFiles(bbs, "BUSY");
    EXPECT_EQ(faults::countOf(faults::readLog(bbs), "\r\n    #"), AREA_SIZE / PICK_EVERY);
}

}  // namespace
