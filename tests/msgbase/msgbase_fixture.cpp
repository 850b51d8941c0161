/*
 * Builds header records and files in memory, records what a scan reports, and sets up a fresh
 * message area for each test. The recording report turns calls into short text lines and then
 * hands them to the next report, if there is one, so a test can compare the order of calls while
 * the run's own screen and log still work. The area fixture ties this together: a test writes
 * headers and texts, sets the rule and switches, then scans. Settings are taken from the context
 * at each scan, so switches must be set before it.
 */
#include "msgbase_fixture.h"

#include <cstdio>
#include <cstring>

#include "support/file_faults.h"

namespace msgtest {

namespace {

const char* modeName(ActionMode mode) {
    switch (mode) {
        case ActionMode::Change:
            return "Change";
        case ActionMode::Mark:
            return "Mark";
        case ActionMode::Delete:
            break;
    }
    // Delete leaves the switch to end here, so the function returns a name on every path.
    return "Delete";
}

const char* alertName(ScanAlert alert) {
    switch (alert) {
        case ScanAlert::OpenFailed:
            return "OpenFailed";
        case ScanAlert::ReadFailed:
            return "ReadFailed";
        case ScanAlert::WriteFailed:
            return "WriteFailed";
        case ScanAlert::ReadError:
            return "ReadError";
        case ScanAlert::FileChanged:
            break;
    }
    return "FileChanged";
}

// "#0001" for a deleted or marked message, the field's name for a change.
std::string messageName(const ActedMessage& message) {
    if (message.mode == ActionMode::Change)
        return message.fieldName;
    // Four digits are the least width, not the most: 7 gives "#0007" and 12345 gives "#12345",
    // both well within the buffer.
    char name[16];
    std::snprintf(name, sizeof name, "#%04u", static_cast<unsigned>(message.header->number()));
    return name;
}

}  // namespace

// The filler runs from 0x80 to 0xFE: byte 0 gets 0x80, byte 18 gets 0xFE and byte 19 wraps to
// 0x86. It is never NUL or ASCII, so it cannot pass for text or for the end of a field, and a
// stray write of either shows up in a comparison.
MessageHeader makeHeader(uint16_t number, const std::string& sender, const std::string& receiver,
                         const std::string& subject, uint8_t status, uint8_t deleted) {
    MessageHeader header;
    for (std::size_t i = 0; i < header.bytes.size(); ++i)
        header.bytes[i] = static_cast<uint8_t>(0x80 + (i * 7) % 0x7F);
    header.bytes[HEADER_DELETED] = deleted;
    // The number is stored low byte first: 300 becomes 0x2C, 0x01.
    header.bytes[HEADER_NUMBER] = static_cast<uint8_t>(number & 0xFF);
    header.bytes[HEADER_NUMBER + 1] = static_cast<uint8_t>(number >> 8);
    auto put = [&](std::size_t offset, const std::string& text) {
        // Longer text is cut to the field's width. Text that fills the field gets no NUL, because
        // that byte would land just past the field; after shorter text the filler stays in place
        // behind the NUL.
        const std::size_t n = std::min(text.size(), HEADER_TEXT_FIELD);
        std::memcpy(&header.bytes[offset], text.data(), n);
        if (n < HEADER_TEXT_FIELD)
            header.bytes[offset + n] = 0;
    };
    put(HEADER_SENDER, sender);
    put(HEADER_RECEIVER, receiver);
    put(HEADER_SUBJECT, subject);
    header.bytes[HEADER_STATUS] = status;
    return header;
}

std::string recordBytes(const MessageHeader& header) {
    return std::string(reinterpret_cast<const char*>(header.bytes.data()), header.bytes.size());
}

std::string fileOf(const std::vector<MessageHeader>& headers) {
    std::string bytes;
    for (const MessageHeader& header : headers)
        bytes += recordBytes(header);
    return bytes;
}

// An index just past the last whole record gives the leftover bytes or an empty string; one
// further out makes substr throw.
std::string recordAt(const std::string& fileBytes, std::size_t index) {
    return fileBytes.substr(index * platform::RECORD_SIZE, platform::RECORD_SIZE);
}

std::vector<std::size_t> differingOffsets(const std::string& before, const std::string& after) {
    std::vector<std::size_t> offsets;
    // A difference in length fails the test but does not stop it, so the loop keeps to the length
    // both strings share.
    EXPECT_EQ(before.size(), after.size());
    for (std::size_t i = 0; i < std::min(before.size(), after.size()); ++i) {
        if (before[i] != after[i])
            offsets.push_back(i);
    }
    return offsets;
}

// The slot must be 0 to 9, since it is written as a single digit. The hex escape ends at 18
// because S is not a hex digit.
std::string marker(int slot) {
    return std::string("\x18SOM") + static_cast<char>('0' + slot) + "\r\n";
}

void RecordingReport::reportWindow(ActionMode mode) {
    calls.push_back(std::string("window ") + modeName(mode));
    if (next_)
        next_->reportWindow(mode);
}

// Told of every record, so that the calls show each one.
int32_t RecordingReport::meter(int32_t recordIndex, float recordTotal) {
    calls.push_back("meter " + std::to_string(recordIndex) + "/" +
                    std::to_string(static_cast<long>(recordTotal)));
    // The next report's answer is dropped: it may name a later record, and passing that on would
    // let the scan skip calls the test expects to see.
    if (next_)
        next_->meter(recordIndex, recordTotal);
    return recordIndex + 1;
}

void RecordingReport::reportLine(const ActedMessage& message) {
    calls.push_back("report " + messageName(message));
    if (next_)
        next_->reportLine(message);
}

void RecordingReport::logLine(const ActedMessage& message) {
    calls.push_back("log " + messageName(message));
    if (next_)
        next_->logLine(message);
}

void RecordingReport::logAreaCount(ActionMode mode, int hits) {
    calls.push_back(std::string("count ") + modeName(mode) + " " + std::to_string(hits));
    if (next_)
        next_->logAreaCount(mode, hits);
}

void RecordingReport::logAreaLeft(const std::string& areaPath, ScanAlert why) {
    // Every reason other than FileChanged is recorded as "unread"; the exact reason still reaches
    // the next report.
    calls.push_back("left " + areaPath + (why == ScanAlert::FileChanged ? "" : " unread"));
    if (next_)
        next_->logAreaLeft(areaPath, why);
}

void RecordingReport::textsLeftInPlace() {
    calls.push_back("texts left");
    if (next_)
        next_->textsLeftInPlace();
}

// Not a call of its own: the keys a test types show in what the scan does.
std::optional<KeyAction> RecordingReport::keyAction() {
    return next_ ? next_->keyAction() : std::nullopt;
}

void RecordingReport::alert(ScanAlert alert, const std::string& headerPath) {
    calls.push_back(std::string("alert ") + alertName(alert) + " " + headerPath);
    if (next_)
        next_->alert(alert, headerPath);
}

// Faults and cached names outlive a single test, so both are cleared before the area is used. The
// rule gets the area path with its trailing slash.
AreaTest::AreaTest() {
    filefaults::reset();
    platform::clearNameCache();
    storeField(context.rule.areaPath, areaPath());
    tmp.makeDir("GTMSGS");
    // The run's lines for stderr are not the test's output.
    context.lines = NightLines(false, {}, {});
}

// The log is closed here, while the temporary directory holding it still exists, and faults a test
// left armed do not reach the next one.
AreaTest::~AreaTest() {
    context.log.close();
    filefaults::reset();
}

void AreaTest::writeHeaders(const std::vector<MessageHeader>& headers) const {
    tmp.write("MESSAGE.CTL", fileOf(headers));
}

void AreaTest::writeText(const std::string& name, const std::string& bytes) const {
    tmp.write("GTMSGS/" + name, bytes);
}

// Both texts are replaced on each call, so leaving out the second clears an earlier one.
void AreaTest::setRule(const std::string& searchText, const std::string& changeToText) {
    storeField(context.rule.searchText, searchText);
    storeField(context.rule.changeToText, changeToText);
}

void AreaTest::startLog() {
    // A failed assertion returns from this method only: the test goes on, with logging still
    // switched off.
    ASSERT_TRUE(context.log.open(logPath(), platform::TextMode::Append));
    context.options.logging = true;
}

std::string AreaTest::finishLog() {
    // Closed before reading, so that buffered lines are in the file. A log that was never created
    // reads as an empty string.
    context.log.close();
    return tmp.exists("CULLWARD.LOG") ? tmp.read("CULLWARD.LOG") : std::string();
}

// The switches are copied, but the abort flag is passed by address, so a change made during the
// scan can be seen. A dry run gets neither leftovers nor a journal. The pointers lead into the
// context, which must outlive the settings.
ScanSettings AreaTest::settings() {
    ScanSettings made;
    made.dryRun = context.options.dryRun;
    made.markBagged = context.options.markBagged;
    made.abortRequested = &context.abortRequested;
    made.leftovers = context.options.dryRun ? nullptr : &context.leftovers;
    made.journal = context.options.dryRun ? nullptr : context.journal.get();
    return made;
}

ScanOutcome AreaTest::scan(LocationCode locationCode, CriteriaCode criteriaCode) {
    return scanArea(context.rule, locationCode, criteriaCode, settings(), report);
}

}  // namespace msgtest
