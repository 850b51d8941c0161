// The journal's format as a reader meets it: every entry comes back as it
// was written, and a journal whose last write was torn or damaged reads as
// the entries before it, however the bytes are cut into pieces.
#include "msgbase/journal_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace journal;

Record recordOf(uint8_t seed) {
    Record r{};
    for (std::size_t i = 0; i < r.size(); ++i)
        r[i] = static_cast<uint8_t>(seed + i * 7);
    return r;
}

// One of every type, each field set to something other than its default, so
// that a field lost on either side shows.
std::vector<Entry> everyType() {
    FileMetaEntry meta{
        1001,
        1002,
        0100640,
        0x10,
        {{"system.posix_acl_access", std::string("\x02\x00\x00\x00\x01\x00", 6)}, {"user.x", ""}}};
    std::string block = "\x01 Msg #3\r\nbody\rstray\n\x1A";
    return {
        RunStart{42, 1767225600, "C:\\GT\\TOLVANE\\CULLWARD.CNF", "C:\\GT\\", true},
        Area{3, "C:\\GT\\AREA1\\"},
        HeaderChange{3, 128 * 5000, 4711, recordOf(1), recordOf(2)},
        HeaderNotMade{3, 128 * 5000},
        TextFile{3, 12, meta},
        TextBlock{3, 12, 9, 12345678901LL, block},
        TextCut{3, 12, true, 3000000000LL, 0xDEADBEEF, 0, 0x01020304},
        TextAbandoned{3, 65535},
        RunEnd{7, 8, 9, -5},
        UndoStart{-1},
        UndoEnd{true, 11, 12, 13},
        Recut{4, 99},
    };
}

std::string framed(const Entry& entry) {
    std::string out;
    appendEntry(entry, out);
    return out;
}

std::string framed(const std::vector<Entry>& entries) {
    std::string out;
    for (const Entry& e : entries)
        appendEntry(e, out);
    return out;
}

// Reads `bytes` fed in pieces of `piece` bytes (0: all at once).
struct Read {
    std::vector<Entry> entries;
    bool ended = false;
    int64_t good = 0;
};
Read readAll(const std::string& bytes, std::size_t piece = 0) {
    EntryReader reader;
    Read result;
    const std::size_t step = piece == 0 ? bytes.size() : piece;
    for (std::size_t at = 0; at < bytes.size(); at += step) {
        reader.feed(std::string_view(bytes).substr(at, step));
        while (auto e = reader.next())
            result.entries.push_back(*e);
    }
    reader.endOfFile();
    while (auto e = reader.next())
        result.entries.push_back(*e);
    result.ended = reader.ended();
    result.good = reader.goodLength();
    return result;
}

TEST(JournalFormat, CrcIsZlibsCrc32) {
    EXPECT_EQ(crc32(std::string_view("123456789")), 0xCBF43926u);
    EXPECT_EQ(crc32(std::string_view("")), 0u);
    // Continued in two pieces as in one.
    EXPECT_EQ(crc32(std::string_view("6789"), crc32(std::string_view("12345"))), 0xCBF43926u);
}

// The CRC folds eight bytes at a time and the rest one by one: every length
// around those steps, from every alignment, split anywhere, gives what the
// polynomial gives bit by bit.
TEST(JournalFormat, CrcMatchesBitwiseAtEveryLengthAndSplit) {
    const auto bitwise = [](std::string_view bytes) {
        uint32_t c = 0xFFFFFFFFu;
        for (const char ch : bytes) {
            c ^= static_cast<uint8_t>(ch);
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        return ~c;
    };
    std::string bytes;
    uint32_t seed = 12345;
    for (int i = 0; i < 96; ++i) {
        seed = seed * 1103515245u + 12345u;
        bytes.push_back(static_cast<char>(seed >> 24));
    }
    for (std::size_t start = 0; start < 8; ++start) {
        for (std::size_t length = 0; start + length <= bytes.size(); ++length) {
            const std::string_view piece = std::string_view(bytes).substr(start, length);
            const uint32_t want = bitwise(piece);
            ASSERT_EQ(crc32(piece), want) << "start " << start << " length " << length;
            for (std::size_t cut = 0; cut <= length; cut += 3)
                ASSERT_EQ(crc32(piece.substr(cut), crc32(piece.substr(0, cut))), want)
                    << "start " << start << " length " << length << " cut " << cut;
        }
    }
}

TEST(JournalFormat, FileHeaderIsMagicAndVersion) {
    const std::string header = fileHeader();
    ASSERT_EQ(header.size(), HEADER_BYTES);
    EXPECT_EQ(header, std::string("CWJOURN\x1A\x01\x00\x00\x00", 12));
    EXPECT_TRUE(isFileHeader(header));
    EXPECT_FALSE(isFileHeader(header.substr(0, 11)));
    std::string later = header;
    later[8] = 2;
    EXPECT_FALSE(isFileHeader(later));
    std::string other = header;
    other[0] = 'X';
    EXPECT_FALSE(isFileHeader(other));
}

// The framing fixed to the byte: what another program reading a journal
// relies on.
TEST(JournalFormat, EntryFrameIsLengthTypePayloadCrc) {
    const std::string bytes = framed(RunEnd{1, 2, 3, 73});
    const std::string payload("\x01\0\0\0\x02\0\0\0\x03\0\0\0\x49\0\0\0", 16);
    const uint32_t crc = crc32(std::string("\x09", 1) + payload);
    std::string expected("\x10\0\0\0\x09", 5);
    expected += payload;
    for (int i = 0; i < 4; ++i)
        expected.push_back(static_cast<char>(crc >> (8 * i)));
    EXPECT_EQ(bytes, expected);
}

TEST(JournalFormat, EveryTypeRoundTrips) {
    for (const Entry& entry : everyType()) {
        SCOPED_TRACE("type " + std::to_string(entry.index() + 1));
        const std::string bytes = framed(entry);
        EXPECT_EQ(static_cast<uint8_t>(bytes[4]), entry.index() + 1);
        const Read read = readAll(bytes);
        ASSERT_EQ(read.entries.size(), 1u);
        EXPECT_EQ(read.entries[0].index(), entry.index());
        // Written again, the entry read gives the same bytes: every field came back.
        EXPECT_EQ(framed(read.entries[0]), bytes);
        EXPECT_FALSE(read.ended);
        EXPECT_EQ(read.good, static_cast<int64_t>(bytes.size()));
    }
}

TEST(JournalFormat, FieldsReadBackAsWritten) {
    const Read read = readAll(framed(everyType()));
    ASSERT_EQ(read.entries.size(), everyType().size());
    const auto& start = std::get<RunStart>(read.entries[0]);
    EXPECT_EQ(start.run, 42u);
    EXPECT_EQ(start.ruleFile, "C:\\GT\\TOLVANE\\CULLWARD.CNF");
    EXPECT_TRUE(start.markBagged);
    const auto& change = std::get<HeaderChange>(read.entries[2]);
    EXPECT_EQ(change.before, recordOf(1));
    EXPECT_EQ(change.after, recordOf(2));
    EXPECT_EQ(change.number, 4711);
    const auto& file = std::get<TextFile>(read.entries[4]);
    ASSERT_EQ(file.meta.xattrs.size(), 2u);
    EXPECT_EQ(file.meta.xattrs[0].second.size(), 6u);
    EXPECT_EQ(file.meta.mode, 0100640u);
    const auto& block = std::get<TextBlock>(read.entries[5]);
    EXPECT_EQ(block.bytes, std::get<TextBlock>(everyType()[5]).bytes);
    EXPECT_EQ(block.offset, 12345678901LL);
    EXPECT_EQ(std::get<RunEnd>(read.entries[8]).exitCode, -5);
    EXPECT_EQ(std::get<UndoStart>(read.entries[9]).startSeconds, -1);
}

// The after-image is written as its differences from the before-image: each
// comes back whole, at the size the format gives (143 bytes of payload with
// no run; a run costs two bytes and its length; a gap of two unchanged bytes
// is written inside a run, one of three ends it).
TEST(JournalFormat, HeaderChangeAfterImageRoundTrips) {
    struct Case {
        const char* name;
        std::vector<std::size_t> changed;
        std::size_t payload;
    };
    std::vector<std::size_t> every;
    std::vector<std::size_t> alternate;
    for (std::size_t i = 0; i < RECORD_BYTES; ++i) {
        every.push_back(i);
        if (i % 2 == 0)
            alternate.push_back(i);
    }
    const std::vector<Case> cases = {
        {"no difference", {}, 143},
        {"one byte", {64}, 143 + 3},
        {"first and last byte", {0, 127}, 143 + 3 + 3},
        {"every byte", every, 143 + 2 + 128},
        {"every other byte", alternate, 143 + 2 + 127},
        {"a gap of two", {10, 13}, 143 + 2 + 4},
        {"a gap of three", {10, 14}, 143 + 3 + 3},
        {"the last three", {125, 126, 127}, 143 + 2 + 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeaderChange change{2, 128 * 7, 99, recordOf(5), recordOf(5)};
        for (const std::size_t i : c.changed)
            change.after[i] = static_cast<uint8_t>(change.after[i] ^ 0x5A);
        const std::string bytes = framed(change);
        EXPECT_EQ(bytes.size(), 5 + c.payload + 4);
        const Read read = readAll(bytes);
        ASSERT_EQ(read.entries.size(), 1u);
        const auto& back = std::get<HeaderChange>(read.entries[0]);
        EXPECT_EQ(back.before, change.before);
        EXPECT_EQ(back.after, change.after);
        EXPECT_EQ(back.offset, 128 * 7);
        EXPECT_EQ(back.number, 99);
    }
}

// The runs fixed to the byte: the count, then start, length and bytes.
TEST(JournalFormat, HeaderChangeRunsAreCountStartLengthBytes) {
    HeaderChange change{1, 256, 3, Record{}, Record{}};
    change.after[5] = 0x41;
    change.after[6] = 0x42;
    change.after[127] = 0x43;
    const std::string bytes = framed(change);
    std::string expected("\x01\0\0\0\0\x01\0\0\0\0\0\0\x03\0", 14);
    expected += std::string(RECORD_BYTES, '\0');
    expected += std::string("\x02\x05\x02\x41\x42\x7F\x01\x43", 8);
    EXPECT_EQ(bytes.substr(5, bytes.size() - 9), expected);
}

// Runs this program never writes (past the record's end, empty, out of
// order or overlapping, fewer than counted) end the reading, whatever the
// CRC says.
TEST(JournalFormat, HeaderChangeWithBadRunsEndsTheReading) {
    const std::vector<std::pair<const char*, std::string>> badRuns = {
        {"past the end", std::string("\x01\x7F\x02xy", 5)},
        {"empty", std::string("\x01\x05\x00", 3)},
        {"out of order", std::string("\x02\x10\x01x\x05\x01y", 7)},
        {"overlapping", std::string("\x02\x10\x04wxyz\x12\x01y", 10)},
        {"fewer than counted", std::string("\x02\x10\x01x", 4)},
    };
    for (const auto& [name, runs] : badRuns) {
        SCOPED_TRACE(name);
        std::string typed("\x03", 1);
        typed += std::string("\x01\0\0\0\0\x01\0\0\0\0\0\0\x03\0", 14);
        typed += std::string(RECORD_BYTES, '\0');
        typed += runs;
        std::string entry;
        const auto length = static_cast<uint32_t>(typed.size() - 1);
        for (int i = 0; i < 4; ++i)
            entry.push_back(static_cast<char>(length >> (8 * i)));
        entry += typed;
        const uint32_t crc = crc32(typed);
        for (int i = 0; i < 4; ++i)
            entry.push_back(static_cast<char>(crc >> (8 * i)));
        const std::string head = framed(RunEnd{});
        const Read read = readAll(head + entry + framed(RunEnd{}));
        EXPECT_EQ(read.entries.size(), 1u);
        EXPECT_TRUE(read.ended);
        EXPECT_EQ(read.good, static_cast<int64_t>(head.size()));
    }
}

// A run killed while writing its last entry: every cut inside that entry
// reads as the entries before it, and the good length is where they end.
TEST(JournalFormat, TornLastEntryReadsAsTheEntriesBefore) {
    std::vector<Entry> entries = everyType();
    for (std::size_t last = 0; last < entries.size(); ++last) {
        std::vector<Entry> before(entries.begin(), entries.begin() + last);
        const std::string head = framed(before);
        const std::string tail = framed(entries[last]);
        SCOPED_TRACE("last type " + std::to_string(entries[last].index() + 1));
        for (std::size_t cut = 0; cut < tail.size(); ++cut) {
            const Read read = readAll(head + tail.substr(0, cut));
            ASSERT_EQ(read.entries.size(), last) << "cut at " << cut;
            EXPECT_EQ(framed(read.entries), head);
            EXPECT_EQ(read.ended, cut > 0) << "cut at " << cut;
            EXPECT_EQ(read.good, static_cast<int64_t>(head.size()));
        }
    }
}

// One flipped byte anywhere in the last entry (length, type, payload, CRC) ends
// the reading before it; nothing after a damaged entry is read either.
TEST(JournalFormat, DamagedEntryEndsTheReading) {
    const std::vector<Entry> entries = {Area{1, "C:\\GT\\A\\"},
                                        HeaderChange{1, 256, 2, recordOf(3), recordOf(4)},
                                        RunEnd{1, 0, 0, 0}};
    const std::string head = framed(entries[0]);
    const std::string last = framed(entries[1]);
    const std::string after = framed(entries[2]);
    for (std::size_t at = 0; at < last.size(); ++at) {
        for (const uint8_t flip : {0x01, 0x80}) {
            std::string damaged = last;
            damaged[at] = static_cast<char>(damaged[at] ^ flip);
            const Read read = readAll(head + damaged + after);
            ASSERT_EQ(read.entries.size(), 1u) << "byte " << at;
            EXPECT_TRUE(read.ended);
            EXPECT_EQ(read.good, static_cast<int64_t>(head.size()));
        }
    }
}

// A type this version does not know, written by a later one, is passed
// over by its length; what follows it is read.
TEST(JournalFormat, UnknownTypeIsPassedOver) {
    const std::string payload = "later fields";
    std::string unknown;
    unknown.push_back(static_cast<char>(payload.size()));
    unknown.append(std::string(3, '\0'));
    unknown.push_back(static_cast<char>(200));
    unknown += payload;
    const uint32_t crc = crc32(std::string(1, static_cast<char>(200)) + payload);
    for (int i = 0; i < 4; ++i)
        unknown.push_back(static_cast<char>(crc >> (8 * i)));
    const std::string bytes = framed(Area{1, "A"}) + unknown + framed(RunEnd{1, 2, 3, 0});
    const Read read = readAll(bytes);
    ASSERT_EQ(read.entries.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<Area>(read.entries[0]));
    EXPECT_TRUE(std::holds_alternative<RunEnd>(read.entries[1]));
    EXPECT_FALSE(read.ended);
    EXPECT_EQ(read.good, static_cast<int64_t>(bytes.size()));
}

// A known type whose fields run past its length was not written by this
// program: the reading ends there even though its CRC fits.
TEST(JournalFormat, KnownTypeTooShortForItsFieldsEndsTheReading) {
    std::string shortArea("\x03\0\0\0\x02\x01\0\0", 8);  // u32 id cut after three bytes
    const uint32_t crc = crc32(shortArea.substr(4));
    for (int i = 0; i < 4; ++i)
        shortArea.push_back(static_cast<char>(crc >> (8 * i)));
    const std::string head = framed(RunEnd{});
    const Read read = readAll(head + shortArea + framed(RunEnd{}));
    EXPECT_EQ(read.entries.size(), 1u);
    EXPECT_TRUE(read.ended);
    EXPECT_EQ(read.good, static_cast<int64_t>(head.size()));
}

// The reader is fed as the file is read: whatever the pieces, the same
// entries, and a torn tail still counts as torn.
TEST(JournalFormat, PiecesOfEverySizeGiveTheSameEntries) {
    const std::vector<Entry> entries = everyType();
    const std::string whole = framed(entries);
    const std::string torn = whole + framed(entries[5]).substr(0, 20);
    for (std::size_t piece = 1; piece <= whole.size() + 1; ++piece) {
        const Read read = readAll(whole, piece);
        ASSERT_EQ(framed(read.entries), whole) << "pieces of " << piece;
        EXPECT_FALSE(read.ended);
        const Read readTorn = readAll(torn, piece);
        ASSERT_EQ(framed(readTorn.entries), whole) << "pieces of " << piece;
        EXPECT_TRUE(readTorn.ended);
        EXPECT_EQ(readTorn.good, static_cast<int64_t>(whole.size()));
    }
}

// A block longer than 64 KiB (a blob's length is four bytes) read back
// whole, fed a byte at a time.
TEST(JournalFormat, LongBlockReadsBackWhole) {
    TextBlock block{1, 2, 3, 4, std::string(70000, 'b') + "\r\n"};
    const std::string bytes = framed(block);
    const Read read = readAll(bytes, 1);
    ASSERT_EQ(read.entries.size(), 1u);
    EXPECT_EQ(std::get<TextBlock>(read.entries[0]).bytes, block.bytes);
}

}  // namespace
