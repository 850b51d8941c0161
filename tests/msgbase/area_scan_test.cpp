// One rule over one area on real files: what each mode changes in the header
// file, byte by byte, what it reports and logs, and how the keys end a scan.
#include "msgbase/area_scan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "msgbase_fixture.h"
#include "platform/runtime.h"
#include "support/expected_log.h"
#include "support/file_faults.h"
#include "support/process_faults.h"

namespace {

using expectedlog::message;
using expectedlog::Mode;
using msgtest::fileOf;
using msgtest::makeHeader;
using msgtest::marker;
using msgtest::recordAt;
using msgtest::recordBytes;
using testsupport::TestPlatform;

// Key words carry the scan code in the high byte and the character in the low byte, as a BIOS
// keyboard read gives them: zero for a function key, 0x61 for the letter a. The key table compares
// the whole word, so 0x3B31, with F1's scan code and a character, does not count as F1.
constexpr uint16_t KEY_F1 = 0x3B00;
constexpr uint16_t KEY_F2 = 0x3C00;
constexpr uint16_t KEY_F3 = 0x3D00;
constexpr uint16_t KEY_A = 0x1E61;
const std::string ARROW = "\xCD\x10";

// The text is cut first and filled afterwards, so the result is exactly width bytes long either
// way: "All" at width 16 becomes three letters and 13 spaces, and a longer name keeps its first 16
// bytes. Report lines have fixed columns, so expected rows are built from such pieces.
std::string pad(const std::string& text, std::size_t width) {
    std::string padded = text.substr(0, width);
    padded.resize(width, ' ');
    return padded;
}

// A header field as a change leaves it: the new text, then NULs to its end.
void changedTo(MessageHeader& header, std::size_t offset, const std::string& text) {
    // The whole field is cleared before the copy, so a short text leaves no tail of the old one.
    // The copy has no bound of its own: text must be no longer than HEADER_TEXT_FIELD, or it would
    // run into the bytes after the field.
    std::memset(&header.bytes[offset], 0, HEADER_TEXT_FIELD);
    std::memcpy(&header.bytes[offset], text.data(), text.size());
}

// Slots count from 0 and ten messages share a text file: message n sits in slot (n - 1) % 10 of
// file (n - 1) / 10 + 1, so message 11 is slot 0 of 00002.MES. The slot number is part of the
// text, so a comparison shows which block was cut.
std::string block(int slot) {
    return marker(slot) + "Text of message in slot " + std::to_string(slot) + "\r\n";
}

// Runs one scan over real files in a temporary directory. A test writes the header file, and text
// files where a purge matters, sets the rule, opens the log with startLog, calls scan and compares
// the bytes left behind. finishLog comes after the scan and returns what the log holds. The
// screen, keys and clock are the test platform's, so tones, pauses and key presses can be scripted
// and read back.
class ScanTest : public msgtest::AreaTest {
  protected:
    // Four records for "for sale" in the subject: 1 and 4 are picked, 3 is
    // deleted, and 4 has a first byte of 2, which is not deleted.
    std::vector<MessageHeader> saleArea() const {
        // The statuses 0x00, 0x01 and 0x10 make no difference to CRITERIA_KILL_ALL. They do matter
        // in mark mode, where record 4 is passed over because 0x10 already says bagged.
        return {makeHeader(1, "John Smith", "All", "FOR SALE: bike", 0x00),
                makeHeader(2, "Bob", "Sysop", "Hello there", 0x01),
                makeHeader(3, "Eve", "All", "for sale: old", 0x00, 1),
                makeHeader(4, "Ann", "Bob", "bikes for sale", 0x10, 2)};
    }
    // One block for each record of saleArea, in order: slot k holds the text of message k + 1.
    std::string saleText() const { return block(0) + block(1) + block(2) + block(3); }

    void installHookedKeys() {
        // Only the key source is exchanged; display and clock stay the fixture's, so screen checks
        // work as before. From here on, keys pushed to platform.keys no longer reach the scan.
        // Call it before the scan starts.
        platform::installBackends({&platform.display, &hooked, &platform.clock});
    }

    // Report rows 20-22 with their attributes.
    static std::vector<platform::Cell> reportCells() {
        std::vector<platform::Cell> cells;
        for (int row = 20; row <= 22; ++row) {
            for (int col = 6; col <= 74; ++col)
                cells.push_back(TestPlatform::cell(col, row));
        }
        return cells;
    }

    std::string processing(Mode mode) const { return expectedlog::processing(mode, areaPath()); }

    // Calls onPoll with the number of the poll, counted from 1. The scan polls once per record, so
    // a test can make something happen at a chosen record of the walk. It has no effect until
    // installHookedKeys has run.
    msgtest::HookedKeys hooked;
};

TEST_F(ScanTest, DeleteModeMarksOnlyTheDeletedByteAndPurgesTheText) {
    const std::vector<MessageHeader> area = saleArea();
    writeHeaders(area);
    writeText("00001.MES", saleText());
    setRule("for sale");
    startLog();

    EXPECT_EQ(scan(LOCATION_SUBJECT, CRITERIA_KILL_ALL), ScanOutcome::Done);

    MessageHeader first = area[0];
    // The deleted byte becomes exactly 1. In record 4 it was 2, so the comparison also shows that
    // an odd value is overwritten and not kept.
    first.bytes[HEADER_DELETED] = 1;
    MessageHeader fourth = area[3];
    fourth.bytes[HEADER_DELETED] = 1;
    EXPECT_EQ(headerBytes(), fileOf({first, area[1], area[2], fourth}));
    // Slots 0 and 3 belong to messages 1 and 4, the two picked here. The text of message 3 stays
    // although its header was deleted before: the purge cuts what this scan deleted, not what it
    // finds deleted.
    EXPECT_EQ(text("00001.MES"), block(1) + block(2));
    EXPECT_EQ(finishLog(),
              processing(Mode::Delete) + message(1, "John Smith", "All", "FOR SALE: bike") +
                  message(4, "Ann", "Bob", "bikes for sale") + expectedlog::count(Mode::Delete, 2));
    // The search text stays folded for the status panel.
    EXPECT_STREQ(context.rule.searchText.data(), "FOR SALE");
}

TEST_F(ScanTest, EachLogLineIsInTheFileBeforeTheNextMessageIsActedOn) {
    std::vector<MessageHeader> area;
    std::vector<std::string> lines = {processing(Mode::Delete)};
    for (uint16_t n = 1; n <= 4; ++n) {
        area.push_back(makeHeader(n, "Sender" + std::to_string(n), "R", "S", 0));
        lines.push_back(message(n, "Sender" + std::to_string(n), "R", "S"));
    }
    writeHeaders(area);
    writeText("00001.MES", block(0) + block(1) + block(2) + block(3) + block(4));
    // What the file holds, read behind the stream's back, just after each
    // record's write (the records are written together, after the walk
    // picked them): the lines of every message written before it.
    std::vector<std::string> atWrite;
    filefaults::afterRecordTransfer([&](bool wrote, int64_t) {
        if (wrote)
            atWrite.push_back(tmp.read("CULLWARD.LOG"));
    });
    setRule("");
    startLog();
    EXPECT_EQ(scan(LOCATION_SUBJECT, CRITERIA_KILL_ALL), ScanOutcome::Done);
    // The hook holds references to locals of this test, so it is taken out once the scan is over.
    filefaults::afterRecordTransfer({});

    ASSERT_EQ(atWrite.size(), 4u);
    std::string expected;
    for (std::size_t k = 0; k < atWrite.size(); ++k) {
        // At the write of record 1 the log is still empty, without even the processing line. At
        // the write of record 2 it holds the processing line and message 1, and so on. A run that
        // dies between two writes has therefore logged every earlier change.
        EXPECT_EQ(atWrite[k], expected) << "at the write of record " << k + 1;
        // The processing line joins the log together with the first message, so it is added only
        // for k == 0.
        expected += (k == 0 ? lines[0] : "") + lines[k + 1];
    }
    // The line of message 4 and the count line come after the last write, so only the finished log
    // can show them.
    EXPECT_EQ(finishLog(), expected + expectedlog::count(Mode::Delete, 4));
}

TEST_F(ScanTest, DeleteReportLinesShowTheStoredFieldsInTheirColours) {
    writeHeaders(saleArea());
    setRule("for sale");
    EXPECT_EQ(scan(LOCATION_SUBJECT, CRITERIA_KILL_ALL), ScanOutcome::Done);

    // The line takes 60 columns, 6 to 65: a space at 6, the sender at 7-22, a space, the arrow at
    // 24-25, a space, the receiver at 27-42, a space and the subject at 44-65. The end column
    // passed to rowText is therefore 5 plus the length.
    const std::string first = " " + pad("John Smith", 16) + " " + ARROW + " " + pad("All", 16) +
                              " " + pad("FOR SALE: bike", 22);
    EXPECT_EQ(TestPlatform::rowText(21, 6, 5 + static_cast<int>(first.size())), first);
    const std::string second =
        " " + pad("Ann", 16) + " " + ARROW + " " + pad("Bob", 16) + " " + pad("bikes for sale", 22);
    EXPECT_EQ(TestPlatform::rowText(22, 6, 5 + static_cast<int>(second.size())), second);
    // Light red sender, white arrow, light magenta receiver, yellow subject, on black.
    const std::pair<int, uint8_t> colours[] = {{6, 0x0C},  {22, 0x0C}, {23, 0x0C},
                                               {24, 0x0F}, {26, 0x0F}, {27, 0x0D},
                                               {43, 0x0D}, {44, 0x0E}, {65, 0x0E}};
    // Each pair sits at an edge between two colours: 23 is the last column in the sender's colour
    // and 24 the first of the arrow's, 26 and 27 part arrow and receiver, 43 and 44 receiver and
    // subject. A piece one column too wide or too narrow would show.
    for (const auto& [col, attr] : colours)
        EXPECT_EQ(TestPlatform::attr(col, 21), attr) << col;
}

TEST_F(ScanTest, ControlBytesInHeadersAreDrawnAsGlyphs) {
    // Callers write the headers: a bell, backspace, line feed or carriage
    // return in a name must show as its glyph, not ring or move the cursor.
    writeHeaders({makeHeader(1, "A\aB\bC\nD\rE", "To\n\n", "Sub\aject", 0x00)});
    setRule("");
    EXPECT_EQ(scan(LOCATION_SUBJECT, CRITERIA_KILL_ALL), ScanOutcome::Done);
    const std::string line = " " + pad("A\aB\bC\nD\rE", 16) + " " + ARROW + " " +
                             pad("To\n\n", 16) + " " + pad("Sub\aject", 22);
    // The control bytes count as one column each, so the padding to 16 and 22 places still holds:
    // the two line feeds after "To" take two cells and 14 more bytes fill the field.
    EXPECT_EQ(TestPlatform::rowText(21, 6, 5 + static_cast<int>(line.size())), line);
    EXPECT_EQ(platform.display.bells, 0);
    // A line feed obeyed by the screen would have pushed part of the text into this row; 69 blanks
    // are columns 6 to 74.
    EXPECT_EQ(TestPlatform::rowText(22, 6, 74), std::string(69, ' '));
}

TEST_F(ScanTest, CallersControlBytesReachTheLogAsQuestionMarks) {
    // Each row goes through two scans, one in mark mode and one in change mode, since the two
    // write different log lines from the same header bytes.
    struct Row {
        const char* name;
        std::string field;   // as a caller left it in the header
        std::string logged;  // as the log must show it
    };
    const Row rows[] = {
        {"forged line", "x\r\n    #9999 Sysop", "x??    #9999 Sysop"},
        {"clear screen", "\x1b[2J\x1b[H", "?[2J?[H"},
        {"clipboard", "\x1b]52;c;cm0gLXJm\x07", "?]52;c;cm0gLXJm?"},
        {"every control byte", "\x01\x08\t\x0b\x0c\x1a\x1f\x7f", "????????"},
        {"high bytes kept", "Caf\x82 \x80\xb0\xff ~", "Caf\x82 \x80\xb0\xff ~"},
        {"a caller's arrow is not ours", "a\xcd\x10z", "a\xcd?z"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        writeHeaders({makeHeader(1, row.field, row.field, row.field, 0)});
        // The expected log holds the lines of one scan only, so the log of the scan before is
        // removed first.
        std::filesystem::remove(logPath());
        setRule("");
        startLog();
        context.options.markBagged = true;  // the same line as a deletion, and no purge
        EXPECT_EQ(scan(LOCATION_SUBJECT, CRITERIA_KILL_ALL), ScanOutcome::Done);
        // Switched off again because the second scan of this row must change the header, and the
        // option lives on in the shared context.
        context.options.markBagged = false;
        EXPECT_EQ(finishLog(), processing(Mode::Mark) +
                                   message(1, row.logged, row.logged, row.logged) +
                                   expectedlog::count(Mode::Mark, 1));

        // A change logs the old text and the new one the same way.
        writeHeaders({makeHeader(1, "A", "B", row.field, 0)});
        std::filesystem::remove(logPath());
        setRule("", row.field.substr(0, 30));
        startLog();
        EXPECT_EQ(scan(LOCATION_SUBJECT, CRITERIA_CHANGE_TO), ScanOutcome::Done);
        // The match folds the scan's own copy of the subject to capitals, and the log shows that
        // copy as the old text. The new text comes from the rule and keeps its case, so "Caf\x82"
        // is logged as "CAF\x82" on the left and unchanged on the right. Only a to z are folded;
        // high bytes stay.
        std::string folded = row.logged;
        for (char& c : folded)
            c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        EXPECT_EQ(finishLog(), processing(Mode::Change) +
                                   expectedlog::change("SUBJECT", folded, row.logged) +
                                   expectedlog::count(Mode::Change, 1));
    }
}

TEST_F(ScanTest, ReportAreaScrollsWithinItsThreeRows) {
    std::vector<MessageHeader> area;
    for (uint16_t n = 1; n <= 4; ++n)
        area.push_back(makeHeader(n, "Sender" + std::to_string(n), "R", "S", 0));
    writeHeaders(area);
    setRule("");
    EXPECT_EQ(scan(LOCATION_SUBJECT, CRITERIA_KILL_ALL), ScanOutcome::Done);
    // Four lines went through three rows, so the first has scrolled off the top and the newest
    // stands at the bottom.
    EXPECT_EQ(TestPlatform::rowText(20, 6, 14), " Sender2 ");
    EXPECT_EQ(TestPlatform::rowText(21, 6, 14), " Sender3 ");
    EXPECT_EQ(TestPlatform::rowText(22, 6, 14), " Sender4 ");
}

TEST_F(ScanTest, MarkModeSetsStatusToExactlyBaggedAndPassesOverBaggedMessages) {
    // 0x21 and 0x01 both become 0x10: the status is set as a whole, so the other bits are lost and
    // not merged. 0x10 and 0x11 already carry the bagged bit, and their records stay as they are.
    const std::vector<MessageHeader> area = {
        makeHeader(1, "John", "All", "Test", 0x21), makeHeader(2, "Bob", "All", "Test", 0x10),
        makeHeader(3, "Eve", "All", "Test", 0x11), makeHeader(4, "Ann", "All", "Test", 0x01)};
    writeHeaders(area);
    writeText("00001.MES", saleText());
    context.options.markBagged = true;
    setRule("");
    startLog();

    EXPECT_EQ(scan(LOCATION_SUBJECT, CRITERIA_KILL_ALL), ScanOutcome::Done);

    const std::string after = headerBytes();
    for (const std::size_t index : {0u, 3u}) {
        // The status is the only byte that differs, so the deleted byte of a marked message is not
        // touched and its text stays in the text file.
        EXPECT_EQ(msgtest::differingOffsets(recordBytes(area[index]), recordAt(after, index)),
                  std::vector<std::size_t>{HEADER_STATUS});
        EXPECT_EQ(static_cast<uint8_t>(recordAt(after, index)[HEADER_STATUS]), 0x10);
    }
    EXPECT_EQ(recordAt(after, 1), recordBytes(area[1]));
    EXPECT_EQ(recordAt(after, 2), recordBytes(area[2]));
    EXPECT_EQ(text("00001.MES"), saleText());
    EXPECT_EQ(finishLog(), processing(Mode::Mark) + message(1, "John", "All", "Test") +
                               message(4, "Ann", "All", "Test") +
                               expectedlog::count(Mode::Mark, 2));
}

TEST_F(ScanTest, MarkBaggedPassesOverBaggedMessagesInEveryMode) {
    struct Row {
        uint8_t criteria;
        std::vector<std::size_t> acted;  // of records with status 0x00, 0x01, 0x10, 0x11
    };
    // CRITERIA_BAGGED and CRITERIA_BOTH_STAT need the bagged bit, and /MB passes over the messages
    // that have it, so nothing is left to act on. CRITERIA_ANY picks 0x01, 0x10 and 0x11, of which
    // only 0x01 remains. CRITERIA_CHANGE_TO shows that the option also holds back header changes.
    const Row rows[] = {{CRITERIA_BAGGED, {}},       {CRITERIA_BOTH_STAT, {}},
                        {CRITERIA_ANY, {1}},         {CRITERIA_RECEIVED, {1}},
                        {CRITERIA_KILL_ALL, {0, 1}}, {CRITERIA_CHANGE_TO, {0, 1}}};
    const std::vector<MessageHeader> area = {
        makeHeader(1, "A", "B", "S", 0x00), makeHeader(2, "A", "B", "S", 0x01),
        makeHeader(3, "A", "B", "S", 0x10), makeHeader(4, "A", "B", "S", 0x11)};
    context.options.markBagged = true;
    setRule("", "New");
    for (const Row& row : rows) {
        SCOPED_TRACE(int(row.criteria));
        // The scan before this one changed the records, so every row starts from a fresh header
        // file.
        writeHeaders(area);
        EXPECT_EQ(scan(LOCATION_SUBJECT, row.criteria), ScanOutcome::Done);
        const std::string after = headerBytes();
        std::vector<std::size_t> acted;
        for (std::size_t i = 0; i < area.size(); ++i) {
            // Any difference counts as acted on, since a mark and a change touch different bytes.
            // Both do alter the record: status 0x00 or 0x01 becomes 0x10, and the subject S
            // becomes New.
            if (recordAt(after, i) != recordBytes(area[i]))
                acted.push_back(i);
        }
        EXPECT_EQ(acted, row.acted);
    }
}

TEST_F(ScanTest, ChangeModeReplacesOnlyTheFieldsText) {
    const std::vector<MessageHeader> area = {makeHeader(1, "John", "SysOp", "Hi", 0x01),
                                             makeHeader(2, "Ann", "Bob", "Hi", 0x01)};
    writeHeaders(area);
    writeText("00001.MES", saleText());
    setRule("sysop", "System Operator");
    startLog();

    EXPECT_EQ(scan(LOCATION_RECEIVER, CRITERIA_CHANGE_TO), ScanOutcome::Done);

    // The new text, NULs to the end of the field, every other byte as it was.
    MessageHeader expected = area[0];
    changedTo(expected, HEADER_RECEIVER, "System Operator");
    // Record 2 has the same status but another receiver, so it shows that the search text decides
    // and not the criteria alone.
    EXPECT_EQ(headerBytes(), fileOf({expected, area[1]}));
    EXPECT_EQ(text("00001.MES"), saleText());
    EXPECT_EQ(finishLog(), processing(Mode::Change) +
                               expectedlog::change("RECEIVER", "SYSOP", "System Operator") +
                               expectedlog::count(Mode::Change, 1));
    // The label takes columns 6 to 16, the old text 17 to 44, and the arrow 46 and 47 between two
    // spaces. The three attributes below are read at the start of the label, the old text and the
    // arrow.
    EXPECT_EQ(TestPlatform::rowText(21, 6, 48),
              " RECEIVER: " + pad("SYSOP", 28) + " " + ARROW + " ");
    EXPECT_EQ(TestPlatform::attr(6, 21), 0x0F);
    EXPECT_EQ(TestPlatform::attr(17, 21), 0x0C);
    EXPECT_EQ(TestPlatform::attr(46, 21), 0x0E);
}

TEST_F(ScanTest, ChangeModePicksTheFieldByLocation) {
    struct Row {
        uint8_t location;
        std::size_t offset;
        const char* logLabel;
        const char* logged;  // the old text, folded as the match left it
    };
    // The three fields end in different digits, so the logged old text tells which field was read,
    // while the offset tells which one was written. A mix-up of either kind fails the row.
    const Row rows[] = {{LOCATION_SUBJECT, HEADER_SUBJECT, "SUBJECT", "X3"},
                        {LOCATION_SENDER, HEADER_SENDER, "SENDER", "X1"},
                        {LOCATION_RECEIVER, HEADER_RECEIVER, "RECEIVER", "X2"}};
    setRule("x", "Y");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.logLabel);
        const MessageHeader original = makeHeader(9, "x1", "x2", "x3", 0);
        writeHeaders({original});
        std::filesystem::remove(logPath());
        startLog();
        EXPECT_EQ(scan(row.location, CRITERIA_CHANGE_TO), ScanOutcome::Done);
        MessageHeader expected = original;
        changedTo(expected, row.offset, "Y");
        EXPECT_EQ(headerBytes(), fileOf({expected}));
        const std::string log = finishLog();
        EXPECT_NE(log.find(expectedlog::change(row.logLabel, row.logged, "Y")), std::string::npos)
            << log;
    }
}

TEST_F(ScanTest, LocationAnyChangesTheSubjectWhicheverFieldMatched) {
    const MessageHeader original = makeHeader(1, "Sysop", "All", "Old subject", 0);
    writeHeaders({original});
    // Only the sender holds the search text; the subject is replaced all the same.
    setRule("sysop", "New subject");
    startLog();
    EXPECT_EQ(scan(LOCATION_ANY, CRITERIA_CHANGE_TO), ScanOutcome::Done);
    MessageHeader expected = original;
    changedTo(expected, HEADER_SUBJECT, "New subject");
    EXPECT_EQ(headerBytes(), fileOf({expected}));
    // The subject's copy was never folded: the sender matched first.
    EXPECT_NE(finishLog().find(expectedlog::change("SUBJECT", "Old subject", "New subject")),
              std::string::npos);
}

TEST_F(ScanTest, ReplacementLeavesNothingOfTheOldTextInTheField) {
    struct Row {
        const char* name;
        std::string oldSubject;  // 31 bytes: a field filled to the brim, no NUL
        std::string newText;
    };
    // The third row puts in 30 characters. The last row starts from a field without a closing NUL,
    // where a reader that looks for one would run on into the next field.
    const Row rows[] = {
        {"shorter", "call 555-0123 secret", "removed"},
        {"empty", "abc", ""},
        {"thirty", "abc", "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234"},
        {"brimful", std::string(31, 'q'), "X"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Neighbours on both sides: a change must stay inside its own record.
        const std::vector<MessageHeader> area = {makeHeader(1, "A", "B", "keep", 0),
                                                 makeHeader(2, "A", "B", row.oldSubject, 0),
                                                 makeHeader(3, "A", "B", "keep", 0)};
        writeHeaders(area);
        // The search text is cut to 30 characters, one fewer than the brimful subject has. It
        // still matches, since a match may lie anywhere in the field.
        setRule(row.oldSubject.substr(0, 30), row.newText);
        EXPECT_EQ(scan(LOCATION_SUBJECT, CRITERIA_CHANGE_TO), ScanOutcome::Done);
        MessageHeader expected = area[1];
        changedTo(expected, HEADER_SUBJECT, row.newText);
        EXPECT_EQ(headerBytes(), fileOf({area[0], expected, area[2]}));
    }
}

TEST_F(ScanTest, CriteriaAnyLeavesMessagesWithNeitherFlag) {
    // 0x20 is a status bit, but neither received (0x01) nor bagged (0x10), so a test for a status
    // other than zero would wrongly pick record 1.
    const std::vector<MessageHeader> area = {makeHeader(1, "A", "B", "S", 0x20),
                                             makeHeader(2, "A", "B", "S", 0x01)};
    writeHeaders(area);
    setRule("");
    EXPECT_EQ(scan(LOCATION_SUBJECT, CRITERIA_ANY), ScanOutcome::Done);
    const std::string after = headerBytes();
    EXPECT_EQ(recordAt(after, 0), recordBytes(area[0]));
    EXPECT_EQ(recordAt(after, 1)[HEADER_DELETED], 1);
}

TEST_F(ScanTest, MessageNumbersAreUnsignedSixteenBit) {
    // As a signed 16-bit number 40000 would be -25536, which would spoil both the log line and the
    // choice of text file. Unsigned, it gives file 39999 / 10 + 1 = 4000 and slot 39999 % 10 = 9,
    // so block(9) is the one cut below.
    writeHeaders({makeHeader(40000, "A", "B", "S", 0)});
    writeText("04000.MES", block(8) + block(9));
    setRule("");
    startLog();
    EXPECT_EQ(scan(LOCATION_SUBJECT, CRITERIA_KILL_ALL), ScanOutcome::Done);
    EXPECT_NE(finishLog().find(message(40000, "A", "B", "S")), std::string::npos);
    EXPECT_EQ(text("04000.MES"), block(8));
}

TEST_F(ScanTest, EmptyHeaderFileLogsNothing) {
    tmp.write("MESSAGE.CTL", "");
    startLog();
    EXPECT_EQ(scan(LOCATION_SUBJECT, CRITERIA_KILL_ALL), ScanOutcome::Done);
    // With no record there is no first message, and so neither a processing line nor a count line.
    EXPECT_EQ(finishLog(), "");
    EXPECT_EQ(headerBytes(), "");
}

TEST_F(ScanTest, MissingHeaderFileIsReportedAndTheAreaLeft) {
    // AreaLeft is also what F2 gives, while a header file that fails in the middle of a scan gives
    // SearchEnded.
    EXPECT_EQ(scan(LOCATION_SUBJECT, CRITERIA_KILL_ALL), ScanOutcome::AreaLeft);
    // The open must not create the file: an empty header file would turn a wrong path into an area
    // without messages.
    EXPECT_FALSE(tmp.exists("MESSAGE.CTL"));
    // The window comes before the alert because it is drawn before the header file is opened.
    EXPECT_EQ(report.calls,
              (std::vector<std::string>{"window Delete",
                                        "alert OpenFailed " + areaPath() + "MESSAGE.CTL"}));
    // Alert box interior starts on row 4; the text follows two line ends.
    EXPECT_NE(TestPlatform::rowText(6, 16, 64).find("Error Opening"), std::string::npos);
    // find counts from 0 and screen columns from 1, hence the 1 added.
    const int errorCol = static_cast<int>(TestPlatform::rowText(6).find("Error")) + 1;
    EXPECT_EQ(TestPlatform::attr(errorCol, 6), 0x4E);
    // Each event is a start time in milliseconds and a pitch in hertz; the closing 0 is the
    // speaker going silent. The cue rises in steps of 50 Hz, 150 ms each.
    const std::vector<testsupport::ToneEvent> rising = {{0, 150},   {150, 200}, {300, 250},
                                                        {450, 300}, {600, 350}, {750, 0}};
    EXPECT_EQ(platform.display.tones, rising);
    ASSERT_FALSE(platform.clock.waitsMs.empty());
    // The pause that keeps the alert on the screen comes after the cue, so it is the last wait
    // recorded.
    EXPECT_EQ(platform.clock.waitsMs.back(), 3500);
}

TEST_F(ScanTest, TrailingPartRecordIsNeverActedOnOrWritten) {
    const std::vector<MessageHeader> area = {makeHeader(1, "A", "B", "S", 0),
                                             makeHeader(2, "A", "B", "S", 0)};
    // All zeros, so its deleted byte would read as a live message if the scan took the fragment
    // for a record.
    const std::string fragment(100, '\0');
    tmp.write("MESSAGE.CTL", fileOf(area) + fragment);
    setRule("");
    startLog();
    EXPECT_EQ(scan(LOCATION_SUBJECT, CRITERIA_KILL_ALL), ScanOutcome::Done);
    const std::string after = headerBytes();
    // Two records of 128 bytes and the 100 of the fragment. A third record written back would have
    // made the file 384 bytes long.
    ASSERT_EQ(after.size(), 356u);
    EXPECT_EQ(after.substr(256), fragment);
    EXPECT_NE(finishLog().find(expectedlog::count(Mode::Delete, 2)), std::string::npos);
}

// A file found shorter than before was packed under the scan: the area is
// left, and nothing more is written into it.
TEST_F(ScanTest, FileCutShortDuringTheScanLeavesTheArea) {
    const std::vector<MessageHeader> area = {makeHeader(1, "A", "B", "S", 0),
                                             makeHeader(2, "A", "B", "S", 0),
                                             makeHeader(3, "A", "B", "S", 0)};
    writeHeaders(area);
    // The host BBS packs the file right after record 1 was written.
    filefaults::afterRecordTransfer([&](bool wrote, int64_t offset) {
        // 192 bytes are one and a half records: record 1 stays whole and record 2 loses its second
        // half. An ASSERT inside the lambda leaves only the lambda, so the scan goes on even when
        // the cut fails.
        if (wrote && offset == 0) {
            ASSERT_EQ(::truncate(tmp.file("MESSAGE.CTL").c_str(), 192), 0);
        }
    });
    setRule("");
    EXPECT_EQ(scan(LOCATION_SUBJECT, CRITERIA_KILL_ALL), ScanOutcome::SearchEnded);
    filefaults::afterRecordTransfer({});
    const std::string after = headerBytes();
    // A write of record 2 or 3 would have made the file longer again, so the size alone shows that
    // none took place.
    ASSERT_EQ(after.size(), 192u);
    EXPECT_EQ(after[0], 1);
    EXPECT_EQ(after.substr(128), recordBytes(area[1]).substr(0, 64));
}

// Cut shorter between the walk's pick of its records and their write: not
// even the records picked before the cut are written into it.
TEST_F(ScanTest, FileCutShortBeforeItsRecordsAreWrittenIsLeftAsTheHostLeftIt) {
    const std::vector<MessageHeader> area = {makeHeader(1, "A", "B", "S", 0),
                                             makeHeader(2, "A", "B", "S", 0),
                                             makeHeader(3, "A", "B", "S", 0)};
    writeHeaders(area);
    installHookedKeys();
    hooked.onPoll = [&](int poll) {
        // Poll 2 belongs to record 2. By then record 1 is picked but waits to be written with the
        // others, so the cut falls between pick and write.
        if (poll == 2) {
            ASSERT_EQ(::truncate(tmp.file("MESSAGE.CTL").c_str(), 192), 0);
        }
    };
    setRule("");
    EXPECT_EQ(scan(LOCATION_SUBJECT, CRITERIA_KILL_ALL), ScanOutcome::SearchEnded);
    // Record 1 lies whole below the cut, yet its deleted byte is still 0: the file is found
    // shorter before the first write.
    EXPECT_EQ(headerBytes(), fileOf(area).substr(0, 192));
}

TEST_F(ScanTest, FailedHeaderWriteStopsBeforeThePurge) {
    const std::vector<MessageHeader> area = saleArea();
    writeHeaders(area);
    writeText("00001.MES", saleText());
    setRule("for sale");
    startLog();
    // Only one write fails. The scan must stop there, as a write for message 4 would succeed and
    // show in the header bytes.
    filefaults::failNextRecordWrite();

    EXPECT_EQ(scan(LOCATION_SUBJECT, CRITERIA_KILL_ALL), ScanOutcome::SearchEnded);

    EXPECT_EQ(headerBytes(), fileOf(area));
    EXPECT_EQ(text("00001.MES"), saleText());
    // A message is logged after its header is written, and the processing line goes in with the
    // first message, so a failure at the first write leaves the log empty.
    EXPECT_EQ(finishLog(), "");
    EXPECT_NE(TestPlatform::rowText(5, 16, 64).find("An Error Has Occured Writing"),
              std::string::npos);
    const std::vector<testsupport::ToneEvent> falling = {{0, 400}, {100, 350}, {200, 0}};
    EXPECT_EQ(platform.display.tones, falling);
    // The file is closed: it can be removed and nothing holds it.
    EXPECT_TRUE(std::filesystem::remove(tmp.file("MESSAGE.CTL")));
}

// In both cases a handle opened earlier still reaches the old file, on which reads and writes go
// on succeeding. That the file is no longer the area's can be seen only by looking at the path
// again.
enum class Host { RenamesNewFileIn, RemovesTheFile };

// What the host BBS does to the header file at ctl; 0 when done.
int strike(Host host, const std::string& ctl, const std::string& newFile) {
    switch (host) {
        case Host::RenamesNewFileIn:
            return ::rename(newFile.c_str(), ctl.c_str());
        case Host::RemovesTheFile:
            return ::unlink(ctl.c_str());
    }
    // Reached only with a value that is not one of the two above; the caller's check for 0 then
    // fails.
    return -1;
}

TEST_F(ScanTest, HeaderFileReplacedUnderTheScanLeavesTheArea) {
    constexpr int64_t THIRD = 2 * 128;
    std::vector<MessageHeader> area, packed;
    std::string texts;
    for (uint16_t n = 1; n <= 5; ++n) {
        area.push_back(makeHeader(n, "A", "B", "S", 0));
        // The same five numbers under other names: a purge going by the numbers alone would cut
        // the texts of messages that are live in the new file, and a record written into it would
        // bring back the names A and B.
        packed.push_back(makeHeader(n, "Host", "Packed", "S", 0));
        texts += block(n - 1);
    }
    std::vector<MessageHeader> firstTwoGone = {area[0], area[1]};
    for (MessageHeader& header : firstTwoGone)
        header.bytes[HEADER_DELETED] = 1;
    struct Row {
        const char* name;
        bool afterOurWrite;  // else right after the third record was read
        Host host;
        std::optional<std::string> headerFile;  // as left; nothing: no file
    };
    const Row rows[] = {
        {"renamed over before the write", false, Host::RenamesNewFileIn, fileOf(packed)},
        {"renamed over before the purge", true, Host::RenamesNewFileIn, fileOf(packed)},
        {"removed", false, Host::RemovesTheFile, std::nullopt}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        writeHeaders(area);
        writeText("00001.MES", texts);
        // The rename uses this file up, so it is written again for each row.
        tmp.write("MESSAGE.NEW", fileOf(packed));
        std::filesystem::remove(logPath());
        platform.display.tones.clear();
        filefaults::afterRecordTransfer([&](bool wrote, int64_t offset) {
            // With afterOurWrite false this is the read of record 3 that comes just before its
            // write, as messages 1 and 2 are already gone by then. The condition must hold only
            // once per scan: a second strike would find no file to rename or unlink, and the
            // ASSERT would fail.
            if (wrote == row.afterOurWrite && offset == THIRD) {
                ASSERT_EQ(strike(row.host, tmp.file("MESSAGE.CTL"), tmp.file("MESSAGE.NEW")), 0);
            }
        });
        setRule("");
        startLog();

        EXPECT_EQ(scan(LOCATION_SUBJECT, CRITERIA_KILL_ALL), ScanOutcome::SearchEnded);
        filefaults::reset();

        if (row.headerFile)
            EXPECT_EQ(headerBytes(), *row.headerFile) << "the host's file is the host's alone";
        else
            EXPECT_FALSE(tmp.exists("MESSAGE.CTL"));
        // Messages 1 and 2 went before the host struck, but their texts wait
        // to be cut with the rest of the file; once the header file is not the
        // one scanned, no text is cut: a header that is still live keeps its text.
        EXPECT_EQ(text("00001.MES"), texts);
        std::string expectedLog = processing(Mode::Delete);
        // Struck after its write, message 3 is logged as well, since its header did change. Struck
        // before, it is not.
        for (int n = 1; n <= (row.afterOurWrite ? 3 : 2); ++n)
            expectedLog += message(static_cast<unsigned>(n), "A", "B", "S");
        // This line stands where the count line would be in a scan that ran to its end.
        expectedLog += expectedlog::areaLeft(areaPath());
        EXPECT_EQ(finishLog(), expectedLog);
        EXPECT_NE(TestPlatform::rowText(5, 16, 64).find("Header File Changed During Scan"),
                  std::string::npos);
        const std::size_t pathAt = TestPlatform::rowText(6, 16, 64).find("MESSAGE.CTL");
        ASSERT_NE(pathAt, std::string::npos);
        EXPECT_EQ(TestPlatform::attr(16 + static_cast<int>(pathAt), 6), 0x4F);  // white on red
        std::vector<int> cue;
        // Only the pitches are compared. The start times come from a clock that all three rows
        // share, so they are left out.
        for (const testsupport::ToneEvent& tone : platform.display.tones)
            cue.push_back(tone.hz);
        EXPECT_EQ(cue, (std::vector<int>{400, 350, 0})) << "cue 1";
    }
}

// A header file cut shorter than the record just written is found before the
// texts of its area are cut: here when the scan moves on to the second text
// file, after the write of message 11. (A cut found anywhere else leaves
// the area as well: see BlockScanTest.)
TEST_F(ScanTest, HeaderFileCutUnderTheWriteLeavesTheArea) {
    constexpr int64_t ELEVENTH = 10 * 128;
    std::vector<MessageHeader> area;
    std::string firstTexts, secondTexts;
    for (uint16_t n = 1; n <= 12; ++n) {
        area.push_back(makeHeader(n, "A", "B", "S", 0));
        (n <= 10 ? firstTexts : secondTexts) += block((n - 1) % 10);
    }
    writeHeaders(area);
    writeText("00001.MES", firstTexts);
    writeText("00002.MES", secondTexts);
    filefaults::afterRecordTransfer([&](bool wrote, int64_t offset) {
        if (wrote && offset == ELEVENTH) {
            // The cut leaves 1344 bytes: ten whole records and the first half of record 11, which
            // was written a moment before.
            ASSERT_EQ(::truncate(tmp.file("MESSAGE.CTL").c_str(), ELEVENTH + 64), 0);
        }
    });
    setRule("");
    startLog();

    EXPECT_EQ(scan(LOCATION_SUBJECT, CRITERIA_KILL_ALL), ScanOutcome::SearchEnded);
    filefaults::reset();

    std::vector<MessageHeader> gone = area;
    for (MessageHeader& header : gone)
        header.bytes[HEADER_DELETED] = 1;
    // Records 1 to 11 carry the mark, as the deleted byte of record 11 lies in the half that is
    // left. Record 12 was picked too, but writing it would have made the file longer than the cut.
    EXPECT_EQ(headerBytes(), fileOf(gone).substr(0, ELEVENTH + 64));
    EXPECT_EQ(text("00001.MES"), firstTexts) << "its headers may be gone with the cut";
    EXPECT_EQ(text("00002.MES"), secondTexts);
    const std::string log = finishLog();
    EXPECT_NE(log.find(expectedlog::areaLeft(areaPath())), std::string::npos);
    EXPECT_NE(TestPlatform::rowText(5, 16, 64).find("Header File Changed During Scan"),
              std::string::npos);
}

TEST_F(ScanTest, FailedHeaderWriteLeavesNoReportLineInAnyMode) {
    struct Row {
        const char* name;
        uint8_t criteria;
        bool markBagged;
    };
    // Record 1 of the sale area has status 0x00, so all three modes pick it and each meets the
    // failing write, mark mode included, which passes over the bagged record 4.
    const Row rows[] = {{"change", CRITERIA_CHANGE_TO, false},
                        {"mark", CRITERIA_KILL_ALL, true},
                        {"delete", CRITERIA_KILL_ALL, false}};
    const std::vector<MessageHeader> area = saleArea();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        writeHeaders(area);
        context.options.markBagged = row.markBagged;
        setRule("for sale", "Sold");
        filefaults::failNextRecordWrite();
        EXPECT_EQ(scan(LOCATION_SUBJECT, row.criteria), ScanOutcome::SearchEnded);
        EXPECT_EQ(headerBytes(), fileOf(area));
        // The report window was drawn afresh; none of its rows claims a change.
        for (int reportRow = 20; reportRow <= 22; ++reportRow)
            EXPECT_EQ(TestPlatform::rowText(reportRow, 6, 74), std::string(69, ' ')) << reportRow;
    }
}

TEST_F(ScanTest, HeaderPathBeyondNinetyNineCharactersIsHeldWhole) {
    // The 2 stands for the two slashes, so the full area path comes out at exactly
    // AREA_PATH_CHARS, the longest a rule can hold.
    const std::string dir(AREA_PATH_CHARS - tmp.path().size() - 2, 'a');
    const std::string area = tmp.path() + "/" + dir + "/";
    ASSERT_EQ(area.size(), AREA_PATH_CHARS);
    storeField(context.rule.areaPath, area);
    tmp.write(dir + "/MESSAGE.CTL", fileOf({makeHeader(2, "A", "B", "S", 0)}));
    tmp.write(dir + "/GTMSGS/00001.MES", block(0) + block(1));
    setRule("");
    EXPECT_EQ(scan(LOCATION_SUBJECT, CRITERIA_KILL_ALL), ScanOutcome::Done);
    // The files were reached under the full path with the file names added to it. A path cut on
    // the way would have led elsewhere and left both untouched. Message 2 is slot 1, so block(0)
    // stays.
    EXPECT_EQ(tmp.read(dir + "/MESSAGE.CTL")[0], 1);
    EXPECT_EQ(tmp.read(dir + "/GTMSGS/00001.MES"), block(0));
}

TEST_F(ScanTest, MeterFillsUnlessSwitchedOff) {
    std::vector<MessageHeader> area;
    for (uint16_t n = 1; n <= 10; ++n)
        area.push_back(makeHeader(n, "A", "B", "S", 0));
    writeHeaders(area);
    setRule("nothing matches");
    EXPECT_EQ(scan(LOCATION_SUBJECT, CRITERIA_KILL_ALL), ScanOutcome::Done);
    // Nothing matches, and the meter still fills: it counts the records passed, not those acted
    // on. Its 50 cells are columns 16 to 65.
    EXPECT_EQ(TestPlatform::rowText(18, 16, 65), std::string(50, '\xDB'));

    context.options.noMeter = true;
    EXPECT_EQ(scan(LOCATION_SUBJECT, CRITERIA_KILL_ALL), ScanOutcome::Done);
    // The same row was full after the first scan, so this also shows that the second one clears
    // the old meter away.
    EXPECT_EQ(TestPlatform::rowText(18, 6, 74).find('\xDB'), std::string::npos);
}

TEST_F(ScanTest, F1AfterTwoDeletionsEndsTheSearchWithoutTheCountLine) {
    std::vector<MessageHeader> area;
    for (uint16_t n = 1; n <= 3; ++n)
        area.push_back(makeHeader(n, "A", "B", "S", 0));
    writeHeaders(area);
    // Keys of no interest are dropped one per record; F1 is seen before record 3.
    platform.keys.push(KEY_A);
    platform.keys.push(KEY_A);
    platform.keys.push(KEY_F1);
    setRule("");
    startLog();
    EXPECT_EQ(scan(LOCATION_SUBJECT, CRITERIA_KILL_ALL), ScanOutcome::SearchEnded);
    const std::string after = headerBytes();
    // F1 ends the walk, not the work already picked: records 1 and 2 are still written and logged.
    EXPECT_EQ(after[0], 1);
    EXPECT_EQ(after[128], 1);
    EXPECT_EQ(recordAt(after, 2), recordBytes(area[2]));
    const std::string log = finishLog();
    EXPECT_EQ(log,
              processing(Mode::Delete) + message(1, "A", "B", "S") + message(2, "A", "B", "S"));
    // Three records took three keys, one at each poll; more than one read per record would have
    // brought F1 forward.
    EXPECT_TRUE(platform.keys.queue.empty());
}

TEST_F(ScanTest, F2LeavesTheAreaWithoutTheCountLine) {
    std::vector<MessageHeader> area;
    for (uint16_t n = 1; n <= 3; ++n)
        area.push_back(makeHeader(n, "A", "B", "S", 0));
    writeHeaders(area);
    platform.keys.push(KEY_A);
    // The key before it is spent on record 1, so F2 is seen before record 2 and one message is
    // left to act on.
    platform.keys.push(KEY_F2);
    setRule("");
    startLog();
    EXPECT_EQ(scan(LOCATION_SUBJECT, CRITERIA_KILL_ALL), ScanOutcome::AreaLeft);
    const std::string after = headerBytes();
    EXPECT_EQ(after[0], 1);
    EXPECT_EQ(after.substr(128), fileOf({area[1], area[2]}));
    const std::string log = finishLog();
    // Every count line starts with this arrow, so its absence covers any number.
    EXPECT_EQ(log.find("*-->"), std::string::npos);
    EXPECT_NE(log.find(message(1, "A", "B", "S")), std::string::npos);
}

// The run's report reads the key the scan finds waiting and says, through
// the key table, what it asks of the scan.
TEST_F(ScanTest, RunKeysAnswerTheThreeKeysAndDropOthers) {
    EXPECT_FALSE(platform::keyWaiting());
    // The second key has F1's scan code with a character in the low byte and must be dropped like
    // the letter before it.
    for (const uint16_t key : {KEY_A, uint16_t(0x3B31), KEY_F1, KEY_F2, KEY_F3})
        platform.keys.push(key);
    const std::optional<KeyAction> actions[] = {std::nullopt, std::nullopt, KeyAction::EndSearch,
                                                KeyAction::LeaveArea, KeyAction::Abort};
    for (const std::optional<KeyAction>& action : actions) {
        // keyWaiting only looks, and keyAction takes one key off the queue, also when it answers
        // with nothing. Each pass of the loop therefore needs one waiting key, and the queue is
        // empty at the end.
        ASSERT_TRUE(platform::keyWaiting());
        EXPECT_EQ(runReport.keyAction(), action);
    }
    EXPECT_FALSE(platform::keyWaiting());
}

// The scan only says that the run ends: the abort line in the log and the
// exit are run control's, so the log ends with the last message acted on.
TEST_F(ScanTest, F3AbortsBeforeTheNextRecord) {
    std::vector<MessageHeader> area;
    for (uint16_t n = 1; n <= 3; ++n)
        area.push_back(makeHeader(n, "A", "B", "S", 0));
    writeHeaders(area);
    writeText("00001.MES", block(0) + block(1) + block(2));
    platform.keys.push(KEY_A);
    platform.keys.push(KEY_F3);
    setRule("");
    startLog();
    EXPECT_EQ(scan(LOCATION_SUBJECT, CRITERIA_KILL_ALL), ScanOutcome::Aborted);
    const std::string after = headerBytes();
    EXPECT_EQ(after[0], 1);
    EXPECT_EQ(after.substr(128), fileOf({area[1], area[2]}));
    // The abort does not skip the purge of what was already deleted: message 1 has its header
    // marked, so its text goes too.
    EXPECT_EQ(text("00001.MES"), block(1) + block(2));
    EXPECT_EQ(finishLog(), processing(Mode::Delete) + message(1, "A", "B", "S"));
    // One meter step out of three: record 2 was never passed. The report line on the screen comes
    // before the line in the log.
    EXPECT_EQ(report.calls, (std::vector<std::string>{"window Delete", "meter 1/3", "report #0001",
                                                      "log #0001"}));
}

TEST_F(ScanTest, CtrlBreakAbortsAtTheNextRecord) {
    std::vector<MessageHeader> area;
    for (uint16_t n = 1; n <= 3; ++n)
        area.push_back(makeHeader(n, "A", "B", "S", 0));
    writeHeaders(area);
    installHookedKeys();
    // The break arrives while record 1 is polled; its handler runs at the next
    // console call, so record 1 is still handled and record 2 is not read.
    hooked.onPoll = [](int poll) {
        if (poll == 1)
            processfaults::raiseBreak();
    };
    platform::setBreakHandler([this](platform::BreakCause) {
        // The handler only sets the flag and lets the program run on; the scan sees the flag
        // before it reads the next record and returns Aborted by itself.
        context.abortRequested = true;
        return 1;
    });
    setRule("");
    startLog();
    EXPECT_EQ(scan(LOCATION_SUBJECT, CRITERIA_KILL_ALL), ScanOutcome::Aborted);
    EXPECT_TRUE(context.abortRequested);
    const std::string after = headerBytes();
    EXPECT_EQ(after[0], 1);
    EXPECT_EQ(after.substr(128), fileOf({area[1], area[2]}));
    const std::string lastLine = message(1, "A", "B", "S");
    const std::string log = finishLog();
    // Without this check a log shorter than the line would make the unsigned subtraction below
    // wrap round.
    ASSERT_GE(log.size(), lastLine.size());
    EXPECT_EQ(log.substr(log.size() - lastLine.size()), lastLine);
    EXPECT_EQ(log.find("*--> 1"), std::string::npos);
}

TEST_F(ScanTest, PendingAbortEndsTheScanBeforeAnyRecordIsRead) {
    writeHeaders(saleArea());
    setRule("for sale");
    startLog();
    context.abortRequested = true;
    EXPECT_EQ(scan(LOCATION_SUBJECT, CRITERIA_KILL_ALL), ScanOutcome::Aborted);
    EXPECT_EQ(headerBytes(), fileOf(saleArea()));
    EXPECT_EQ(finishLog(), "");
    // The window is drawn before the flag is looked at, but no meter step follows, so not one
    // record was passed.
    EXPECT_EQ(report.calls, std::vector<std::string>{"window Delete"});
}

// The report window's kind comes from the scan's one choice of action: a
// header change outranks /MB, which outranks a deletion. The title shows on
// row 19 of the run's screen.
TEST_F(ScanTest, TheReportWindowFollowsTheAction) {
    struct Case {
        CriteriaCode criteria;
        bool markBagged;
        const char* window;
        const char* title;
    };
    const Case cases[] = {
        {CRITERIA_CHANGE_TO, false, "window Change", "Changed Message Header Report"},
        {CRITERIA_CHANGE_TO, true, "window Change", "Changed Message Header Report"},
        {CRITERIA_BAGGED, true, "window Mark", "Marked Bagged Message Report"},
        {CRITERIA_KILL_ALL, true, "window Mark", "Marked Bagged Message Report"},
        {CRITERIA_ANY, false, "window Delete", "Deleted Message Report"},
        {CRITERIA_RECEIVED, false, "window Delete", "Deleted Message Report"},
    };
    // Without records nothing is changed, so one file serves all cases, while the window is drawn
    // all the same.
    tmp.write("MESSAGE.CTL", "");
    setRule("", "New");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window + std::string(c.markBagged ? " /MB" : ""));
        // The recorded calls pile up from scan to scan; cleared, the first entry is this case's
        // window.
        report.calls.clear();
        context.options.markBagged = c.markBagged;
        EXPECT_EQ(scan(LOCATION_SUBJECT, c.criteria), ScanOutcome::Done);
        ASSERT_FALSE(report.calls.empty());
        EXPECT_EQ(report.calls[0], c.window);
        EXPECT_NE(TestPlatform::rowText(19, 5, 75).find(c.title), std::string::npos);
    }
}

}  // namespace
