// Cutting one message's block out of its message-text file, and losing
// nothing else when the copy cannot be written whole.
#include "msgbase/purge.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "msgbase_fixture.h"
#include "platform/file_rewrite.h"
#include "platform/files.h"
#include "support/file_faults.h"

namespace {

using msgtest::marker;

// A block as the host BBS writes it: marker line, then text lines.
std::string block(int slot, int lines = 2) {
    std::string text = marker(slot);
    for (int i = 0; i < lines; ++i)
        text += "Message " + std::to_string(slot) + " line " + std::to_string(i) + "\r\n";
    return text;
}

std::string blocks(std::initializer_list<int> slots) {
    std::string text;
    for (const int slot : slots)
        text += block(slot);
    return text;
}

class PurgeTest : public msgtest::AreaTest {
  protected:
    // The GTMSGS directory holds exactly this file (or nothing) afterwards.
    void expectOnly(const std::optional<std::string>& name) {
        const std::vector<std::string> expected =
            name ? std::vector<std::string>{*name} : std::vector<std::string>{};
        EXPECT_EQ(textDir(), expected);
    }
};

// 0: the usual stretches, which hold every file here whole; the others
// split markers and pieces at every place and write the copy as it is read.
constexpr std::size_t kStretches[] = {0, 1, 3, 4, 5, 297, 298, 299, 1000};

struct PurgeCase {
    const char* what;
    uint16_t number;
    std::string before;
    std::optional<std::string> after;  // none: the file is gone
};

TEST_F(PurgeTest, CasesOfOneFile) {
    const std::string preface = "Lines before any marker\r\nsecond\r\n";
    const std::string longLine = std::string(1000, 'L') + "\r\n";
    const PurgeCase cases[] = {
        {"first of three", 1, blocks({0, 1, 2}), blocks({1, 2})},
        {"middle of three", 2, blocks({0, 1, 2}), blocks({0, 2})},
        {"slot 9 of a full file", 10, blocks({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}),
         blocks({0, 1, 2, 3, 4, 5, 6, 7, 8})},
        {"slot 0 drops the lines before the first marker", 1, preface + blocks({0, 1}),
         blocks({1})},
        {"other slots keep them", 2, preface + blocks({0, 1, 2}), preface + blocks({0, 2})},
        {"absent block", 3, blocks({0, 1, 3}), blocks({0, 1, 3})},
        {"only block", 4, blocks({3}), std::nullopt},
        {"empty file", 1, "", std::nullopt},
        {"only preface lines, slot 0", 1, preface, std::nullopt},
        {"target's slot twice", 2, blocks({0, 1, 1, 2}), blocks({0, 2})},
        {"higher slot before the target", 3, blocks({0, 5, 2, 3}), blocks({0, 5, 2, 3})},
        {"lower slot after the target is copied", 3, blocks({0, 2, 1}), blocks({0, 1})},
        {"non-digit marker", 2, block(0) + "\x18SOMx\r\ntext\r\n" + block(1),
         block(0) + "\x18SOMx\r\ntext\r\n" + block(1)},
        {"marker with nothing after SOM", 1, block(0) + "\x18SOM\r\n" + block(0),
         "\x18SOM\r\n" + block(0)},
        {"long line copied whole", 1, block(0) + marker(1) + longLine + "end\r\n",
         marker(1) + longLine + "end\r\n"},
        {"long line dropped whole", 1, marker(0) + longLine + block(1), block(1)},
        {"last line without a line end", 1, blocks({0, 1}) + "tail", block(1) + "tail"},
        {"LF-only lines kept as stored", 1, "\x18SOM0\nzero\n\x18SOM1\none\n", "\x18SOM1\none\n"},
        {"Ctrl-Z, lone CR, NUL and high bytes of other messages kept", 1,
         block(0) + marker(1) + "a\rb\r\n" + "\x1A" + "after\r\n" +
             std::string("n\0\xB3\xFF\r\n", 6),
         marker(1) + "a\rb\r\n" + "\x1A" + "after\r\n" + std::string("n\0\xB3\xFF\r\n", 6)},
        {"Ctrl-Z inside the deleted block does not end the copy", 2,
         block(0) + marker(1) + "x\x1Ay\r\n" + block(2), block(0) + block(2)},
        {"a marker after a lone CR is no line start", 1, marker(0) + "a\r\x18SOM1\r\n" + block(1),
         block(1)},
        {"298-byte pieces count bytes as stored", 1,
         marker(0) + std::string(296, 'p') + "\r\r" + "\x18SOM1\r\n" + "one\r\n",
         "\x18SOM1\r\none\r\n"},
    };
    // The file is read, and its copy written, a stretch at a time: a marker
    // or a piece split between two stretches is judged as a whole.
    for (const std::size_t stretchBytes : kStretches) {
        filefaults::rewriteInStretchesOf(stretchBytes);
        for (const PurgeCase& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", stretches of " + std::to_string(stretchBytes));
            writeText("00001.MES", c.before);
            purgeMessageText(areaPath(), c.number);
            if (c.after) {
                ASSERT_TRUE(textExists("00001.MES"));
                EXPECT_EQ(text("00001.MES"), *c.after);
                expectOnly("00001.MES");
            } else {
                expectOnly(std::nullopt);
            }
        }
    }
}

TEST_F(PurgeTest, FileNumberAndSlotFromTheMessageNumber) {
    const std::pair<uint16_t, std::pair<const char*, int>> cases[] = {
        {11, {"00002.MES", 0}},
        {23, {"00003.MES", 2}},
        {123, {"00013.MES", 2}},
        {40000, {"04000.MES", 9}},
        {65535, {"06554.MES", 4}},
        // 0 - 1 wraps to 65535 in 16 bits.
        {0, {"06554.MES", 5}},
    };
    for (const auto& [number, where] : cases) {
        SCOPED_TRACE(number);
        const auto& [name, slot] = where;
        writeText(name, blocks({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
        purgeMessageText(areaPath(), number);
        std::string expected;
        for (int s = 0; s < 10; ++s) {
            if (s != slot)
                expected += block(s);
        }
        EXPECT_EQ(text(name), expected);
        std::filesystem::remove(tmp.file("GTMSGS/" + std::string(name)));
    }
}

TEST_F(PurgeTest, MissingFileCreatesNothing) {
    purgeMessageText(areaPath(), 5);
    expectOnly(std::nullopt);
    std::filesystem::remove(tmp.file("GTMSGS"));
    purgeMessageText(areaPath(), 5);
    EXPECT_FALSE(tmp.exists("GTMSGS"));
}

TEST_F(PurgeTest, StaleTemporaryFileIsReplaced) {
    writeText("00001.MES", blocks({0, 1}));
    writeText("00001.$$$", "left over from a crash\r\n");
    purgeMessageText(areaPath(), 1);
    EXPECT_EQ(text("00001.MES"), block(1));
    expectOnly("00001.MES");
}

TEST_F(PurgeTest, AreaPathLongerThanTheOldNameBuffers) {
    const std::string dir = std::string(60, 'd');
    tmp.makeDir(dir + "/GTMSGS");
    const std::string area = tmp.path() + "/" + dir + "/";
    ASSERT_GT(area.size(), 63u);
    tmp.write(dir + "/GTMSGS/00001.MES", blocks({0, 1}));
    purgeMessageText(area, 2);
    EXPECT_EQ(tmp.read(dir + "/GTMSGS/00001.MES"), block(0));
    EXPECT_EQ(tmp.list(dir + "/GTMSGS"), std::vector<std::string>{"00001.MES"});
}

// The file is read 64 KiB at a time: a marker that starts in one read and
// ends in the next, in a block kept before the block cut, is kept whole,
// and so is the message behind it.
TEST_F(PurgeTest, AKeptMarkerAcrossTheReadBoundaryIsKeptWhole) {
    constexpr std::size_t READ_BYTES = 64 * 1024;
    for (std::size_t before = 1; before < marker(1).size(); ++before) {
        SCOPED_TRACE(std::to_string(before) + " bytes of the marker in the first read");
        std::string kept = block(0);
        const std::size_t fill = READ_BYTES - before - kept.size();
        for (std::size_t left = fill; left > 0;) {
            const std::size_t line = left >= 200 + 100 ? 100 : left;
            kept += std::string(line - 2, 'f') + "\r\n";
            left -= line;
        }
        ASSERT_EQ(kept.size(), READ_BYTES - before);
        kept += marker(1) + "the live message behind it\r\n";
        writeText("00001.MES", kept + block(2));
        purgeMessageText(areaPath(), 3);
        EXPECT_TRUE(text("00001.MES") == kept);
        expectOnly("00001.MES");
    }
}

// A file over two stream buffers long, so that writes reach the disk in the
// middle of the copy as well as at the close.
std::string bigFile() {
    std::string text;
    for (int slot = 0; slot < 10; ++slot) {
        text += marker(slot);
        for (int i = 0; i < 20; ++i)
            text += std::string(60, static_cast<char>('a' + slot)) + "\r\n";
    }
    return text;
}

// Also with the copy written as the file is read, before its end is seen.
class PurgeWriteTest : public PurgeTest, public ::testing::WithParamInterface<std::size_t> {};

INSTANTIATE_TEST_SUITE_P(Stretches, PurgeWriteTest, ::testing::Values(0u, 700u));

TEST_P(PurgeWriteTest, WriteFailingAtAnyPointLosesNothing) {
    filefaults::rewriteInStretchesOf(GetParam());
    const std::string before = bigFile();
    writeText("00001.MES", before);
    purgeMessageText(areaPath(), 6);
    const std::string after = text("00001.MES");
    ASSERT_GT(after.size(), 8192u);
    ASSERT_LT(after.size(), before.size());

    std::vector<long> points = {0, 1, 4095, 4096, 4097, 8191, 8192, 8193};
    for (long n = 2; n < static_cast<long>(after.size()); n += 97)
        points.push_back(n);
    points.push_back(static_cast<long>(after.size()) - 1);
    for (const long point : points) {
        SCOPED_TRACE(point);
        writeText("00001.MES", before);
        filefaults::failTextWritesAfterBytes(point);
        purgeMessageText(areaPath(), 6);
        filefaults::failTextWritesAfterBytes(-1);
        EXPECT_EQ(text("00001.MES"), before);
        expectOnly("00001.MES");
    }
    // With room for exactly the copy, the purge goes through.
    writeText("00001.MES", before);
    filefaults::failTextWritesAfterBytes(static_cast<long>(after.size()));
    purgeMessageText(areaPath(), 6);
    EXPECT_EQ(text("00001.MES"), after);
}

TEST_F(PurgeTest, FailingCloseLosesNothing) {
    const std::string before = blocks({0, 1, 2});
    writeText("00001.MES", before);
    filefaults::failNextTextClose();
    purgeMessageText(areaPath(), 2);
    EXPECT_EQ(text("00001.MES"), before);
    expectOnly("00001.MES");
}

TEST_F(PurgeTest, FailingReplaceLosesNothing) {
    const std::string before = blocks({0, 1, 2});
    writeText("00001.MES", before);
    filefaults::failNextReplace();
    purgeMessageText(areaPath(), 2);
    EXPECT_EQ(text("00001.MES"), before);
    expectOnly("00001.MES");
}

TEST_F(PurgeTest, FailingWriteOfTheOnlyRemainingPieceKeepsTheFile) {
    // Even a copy that would have been a single line must be written whole.
    const std::string before = block(0) + "x\r\n" + marker(1);
    writeText("00001.MES", before);
    filefaults::failTextWritesAfterBytes(3);
    purgeMessageText(areaPath(), 1);
    EXPECT_EQ(text("00001.MES"), before);
    expectOnly("00001.MES");
}

}  // namespace

namespace {

TEST_F(PurgeTest, ReadErrorPartWayLosesNothing) {
    // A read error looks like the end of the file to the copy loop; the copy
    // so far must not take the text file's place, nor stay beside it, also
    // when it was begun before the error.
    std::string before;
    for (int slot = 0; slot < 10; ++slot)
        before += block(slot) + std::string(900, 'a' + slot) + "\r\n";
    for (const std::size_t stretchBytes : {0u, 700u}) {
        SCOPED_TRACE(stretchBytes);
        writeText("00001.MES", before);
        filefaults::rewriteInStretchesOf(stretchBytes);
        filefaults::failTextReadsAfterBytes(4096);
        purgeMessageText(areaPath(), 1);
        filefaults::reset();
        EXPECT_EQ(text("00001.MES"), before);
        expectOnly("00001.MES");
    }
}

}  // namespace
