// What a later run cuts for a killed run, from the killed run's journal and
// the base as it is now: the messages whose headers it wrote deleted and
// whose records still hold what it wrote, not one the journal takes back,
// not one the host reused, not in an area it may not work in; each file's
// try after a Recut entry; a rename the system refuses leaves the file
// whole, its try said void, and counts as refused.
#include "msgbase/recut.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <variant>
#include <vector>

#include "msgbase/journal_format.h"
#include "msgbase_fixture.h"
#include "platform/exit_notes.h"
#include "support/file_faults.h"
#include "support/recording_journal.h"

namespace {

using msgtest::makeHeader;
using msgtest::marker;

std::string block(int slot) {
    return marker(slot) + "Message in slot " + std::to_string(slot) + "\r\n";
}

// The journal's bytes, read a piece at a time.
class BytesSource final : public recut::JournalSource {
  public:
    explicit BytesSource(std::string bytes) : bytes_(std::move(bytes)) {}
    bool restart() override {
        at_ = 0;
        return true;
    }
    long read(char* into, std::size_t count) override {
        const std::size_t n = std::min<std::size_t>({count, bytes_.size() - at_, 7});
        std::memcpy(into, bytes_.data() + at_, n);
        at_ += n;
        return static_cast<long>(n);
    }

  private:
    std::string bytes_;
    std::size_t at_ = 0;
};

journal::Record recordOf(const MessageHeader& header) {
    journal::Record record{};
    std::copy(header.bytes.begin(), header.bytes.end(), record.begin());
    return record;
}

class RecutTest : public msgtest::AreaTest {
  protected:
    RecutTest() {
        platform::clearExitNotes();
        // Messages 1, 2, 3, 11 and 12, each deleted by the killed run.
        for (const uint16_t number : {1, 2, 3, 11, 12})
            live.push_back(makeHeader(number, "Caller", "All", "for sale", 0x01));
        for (const MessageHeader& header : live) {
            MessageHeader deleted = header;
            deleted.bytes[HEADER_DELETED] = 1;
            written.push_back(deleted);
        }
        std::vector<MessageHeader> now = written;
        now[1] = live[1];  // the write of message 2 never came (HeaderNotMade)
        now[2] = makeHeader(3, "Host", "Sysop", "a new message", 0x00);  // reused
        writeHeaders(now);
        writeText("00001.MES", block(0) + block(1) + block(2) + block(3));
        writeText("00002.MES", block(0) + block(1) + block(2));
    }
    ~RecutTest() override {
        filefaults::reset();
        platform::clearExitNotes();
    }

    std::string killedJournal() const {
        std::string bytes;
        journal::appendEntry(journal::RunStart{7, 0, "C:\\BBS\\RULES.CNF", "C:\\BBS\\", false},
                             bytes);
        journal::appendEntry(journal::Area{1, areaPath()}, bytes);
        for (std::size_t i = 0; i < live.size(); ++i)
            journal::appendEntry(
                journal::HeaderChange{1, static_cast<int64_t>(i * 128), live[i].number(),
                                      recordOf(live[i]), recordOf(written[i])},
                bytes);
        journal::appendEntry(journal::HeaderNotMade{1, 128}, bytes);
        return bytes;
    }

    recut::Plan plan(const recut::AreaAllowed& allowed = {}) {
        BytesSource source(killedJournal());
        return recut::planRecut(source, allowed);
    }

    std::vector<MessageHeader> live;
    std::vector<MessageHeader> written;
    testsupport::RecordingJournal into;
};

TEST_F(RecutTest, PlansTheDeletedMessagesWhoseRecordsStillHoldWhatTheRunWrote) {
    const recut::Plan planned = plan();
    ASSERT_TRUE(planned.readable);
    EXPECT_EQ(planned.run, 7u);
    EXPECT_EQ(planned.goodLength, static_cast<int64_t>(killedJournal().size()));
    ASSERT_EQ(planned.areas.size(), 1u);
    EXPECT_EQ(planned.areas[0].id, 1u);
    std::vector<uint16_t> numbers;
    for (const recut::Message& message : planned.areas[0].messages)
        numbers.push_back(message.number);
    EXPECT_EQ(numbers, (std::vector<uint16_t>{1, 11, 12}));

    EXPECT_TRUE(plan([](const std::string&) { return false; }).empty())
        << "an area it may not work in is left";
}

TEST_F(RecutTest, CutsThePlannedSlotsEachTryAfterARecut) {
    int refused = 0;
    recut::CutSettings settings;
    settings.onSystemRefusal = [&refused] { ++refused; };
    const recut::CutOutcome outcome = recut::cutPlanned(plan(), into, settings);
    EXPECT_EQ(outcome.texts, 3u);
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(text("00001.MES"), block(1) + block(2) + block(3));
    EXPECT_EQ(text("00002.MES"), block(2));
    EXPECT_TRUE(into.areas.empty()) << "no Area entry: the killed run's own ids are used";
    std::vector<std::string> kinds;
    for (const journal::Entry& entry : into.entries) {
        if (const auto* recut = std::get_if<journal::Recut>(&entry)) {
            EXPECT_EQ(recut->area, 1u);
            kinds.push_back("recut " + std::to_string(recut->file));
        } else if (std::holds_alternative<journal::TextFile>(entry)) {
            kinds.emplace_back("file");
        } else if (const auto* b = std::get_if<journal::TextBlock>(&entry)) {
            kinds.push_back("block " + std::to_string(b->slot));
        } else if (std::holds_alternative<journal::TextCut>(entry)) {
            kinds.emplace_back("cut");
        } else {
            kinds.emplace_back("other");
        }
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"recut 1", "file", "block 0", "cut", "recut 2",
                                               "file", "block 0", "block 1", "cut"}));
    EXPECT_EQ(into.flushed, into.entries.size()) << "every entry on the disk";
}

TEST_F(RecutTest, ARefusedRenameLeavesTheFileWholeAndCountsAsRefused) {
    const std::string first = text("00001.MES");
    int refused = 0;
    recut::CutSettings settings;
    settings.onSystemRefusal = [&refused] { ++refused; };
    filefaults::failNextReplace();
    const recut::CutOutcome outcome = recut::cutPlanned(plan(), into, settings);
    EXPECT_GE(refused, 1);
    EXPECT_EQ(text("00001.MES"), first);
    EXPECT_NE(platform::exitNotes().find("00001.MES: message text left in place"),
              std::string::npos)
        << platform::exitNotes();
    bool abandoned = false;
    for (const journal::Entry& entry : into.entries) {
        if (const auto* a = std::get_if<journal::TextAbandoned>(&entry))
            abandoned = abandoned || a->file == 1;
    }
    EXPECT_TRUE(abandoned) << "the try that never took its file's place is said void";
    const uint32_t secondCut = text("00002.MES") == block(2) ? 2 : 0;
    EXPECT_EQ(outcome.texts, secondCut);
}

// The killed run never flushed the headers it wrote deleted: until they are
// on the disk a power cut could bring those messages back live, so no text
// of theirs is cut while the header file cannot be flushed.
TEST_F(RecutTest, HeadersThatCannotBeFlushedKeepTheirTexts) {
    const std::string first = text("00001.MES");
    const std::string second = text("00002.MES");
    int refused = 0;
    recut::CutSettings settings;
    settings.onSystemRefusal = [&refused] { ++refused; };
    filefaults::failNextRecordFlush();
    const recut::CutOutcome outcome = recut::cutPlanned(plan(), into, settings);
    EXPECT_EQ(text("00001.MES"), first);
    EXPECT_GE(refused, 1);
    EXPECT_NE(platform::exitNotes().find("the header file could not be flushed to the disk"),
              std::string::npos)
        << platform::exitNotes();
    // Only the first flush fails: a file whose own check came after it
    // (off a local disk each file goes alone) may be cut, and is counted.
    EXPECT_EQ(outcome.texts, text("00002.MES") == second ? 0u : 2u);
}

}  // namespace
