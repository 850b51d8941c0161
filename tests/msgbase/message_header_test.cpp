// MESSAGE.CTL record by record on real files.
#include "msgbase/message_header.h"

#include <gtest/gtest.h>

#include "msgbase_fixture.h"
#include "support/file_faults.h"

namespace {

using msgtest::fileOf;
using msgtest::makeHeader;

class HeaderFileTest : public msgtest::AreaTest {};

// The end test goes by bytes, not by whole records. A 100-byte file counts as 0 records yet is not
// at its end, and 1380 bytes give 10 records with 100 bytes left over.
TEST_F(HeaderFileTest, CountsWholeRecordsOnly) {
    const std::pair<std::size_t, long> cases[] = {{0, 0}, {100, 0}, {1280, 10}, {1380, 10}};
    for (const auto& [length, count] : cases) {
        tmp.write("MESSAGE.CTL", std::string(length, 'x'));
        HeaderFile file;
        ASSERT_TRUE(openHeaderFile(file, areaPath()));
        EXPECT_EQ(headerCount(file), count) << length << " bytes";
        EXPECT_EQ(atHeaderEnd(file), length == 0);
        closeHeaderFile(file);
    }
}

// Opening fails on a missing file both for writing and read-only, and neither try may leave an
// empty file behind.
TEST_F(HeaderFileTest, NeverCreatesTheFile) {
    HeaderFile file;
    EXPECT_FALSE(openHeaderFile(file, areaPath()));
    EXPECT_FALSE(openHeaderFile(file, areaPath(), true));
    EXPECT_FALSE(tmp.exists("MESSAGE.CTL"));
}

TEST_F(HeaderFileTest, ReadStepBackWriteRewritesTheRecordInPlace) {
    const MessageHeader first = makeHeader(1, "A", "B", "C", 0x01);
    const MessageHeader second = makeHeader(2, "D", "E", "F", 0x10);
    writeHeaders({first, second});
    HeaderFile file;
    ASSERT_TRUE(openHeaderFile(file, areaPath()));
    MessageHeader header;
    ASSERT_TRUE(readHeader(file, header));
    EXPECT_EQ(header.bytes, first.bytes);
    ASSERT_TRUE(readHeader(file, header));
    EXPECT_EQ(header.number(), 2);
    EXPECT_TRUE(atHeaderEnd(file));
    // Reading the second record left the position at its end. Without the step back, the write
    // would add a third record instead of replacing the second.
    ASSERT_TRUE(stepBackOneHeader(file));
    EXPECT_FALSE(atHeaderEnd(file));
    header.bytes[HEADER_DELETED] = 1;
    ASSERT_TRUE(writeHeader(file, header));
    EXPECT_TRUE(atHeaderEnd(file));
    closeHeaderFile(file);

    // Only the deleted byte of the second record may differ; the first must come back byte for
    // byte.
    MessageHeader expected = second;
    expected.bytes[HEADER_DELETED] = 1;
    EXPECT_EQ(headerBytes(), fileOf({first, expected}));
}

// The file holds one record and 100 stray bytes. After the first read the end is not reached, yet
// the next read fails, so a loop must check the result of the read as well as the end test.
TEST_F(HeaderFileTest, ShortReadIsNoRecord) {
    const MessageHeader only = makeHeader(7, "A", "B", "C", 0);
    tmp.write("MESSAGE.CTL", msgtest::recordBytes(only) + std::string(100, 'z'));
    HeaderFile file;
    ASSERT_TRUE(openHeaderFile(file, areaPath()));
    MessageHeader header;
    EXPECT_TRUE(readHeader(file, header));
    EXPECT_FALSE(atHeaderEnd(file));
    EXPECT_FALSE(readHeader(file, header));
}

TEST_F(HeaderFileTest, ReadOnlyOpenReadsButNeverWrites) {
    const MessageHeader only = makeHeader(3, "A", "B", "C", 0);
    writeHeaders({only});
    HeaderFile file;
    ASSERT_TRUE(openHeaderFile(file, areaPath(), true));
    MessageHeader header;
    ASSERT_TRUE(readHeader(file, header));
    // Moving back works on a read-only file too, so the failure below comes from the write itself.
    ASSERT_TRUE(stepBackOneHeader(file));
    header.bytes[HEADER_DELETED] = 1;
    EXPECT_FALSE(writeHeader(file, header));
    closeHeaderFile(file);
    EXPECT_EQ(headerBytes(), fileOf({only}));
}

TEST_F(HeaderFileTest, FailedWriteIsReported) {
    writeHeaders({makeHeader(3, "A", "B", "C", 0)});
    HeaderFile file;
    ASSERT_TRUE(openHeaderFile(file, areaPath()));
    MessageHeader header;
    ASSERT_TRUE(readHeader(file, header));
    ASSERT_TRUE(stepBackOneHeader(file));
    // Armed only now, with the file open for writing and the position set, so the injected fault
    // is what makes the write return false.
    filefaults::failNextRecordWrite();
    EXPECT_FALSE(writeHeader(file, header));
}

}  // namespace
