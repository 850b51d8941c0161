// A block read while the host BBS is appending a record ends in the middle
// of that record. The rest comes a moment later: the record is then taken
// whole from the file, not handed out short from the block, which would end
// the scan there as if the file had been cut.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <string>

#include "file_test_helpers.h"

namespace {

using platform::RECORD_SIZE;
using Record = std::array<uint8_t, RECORD_SIZE>;

class RecordBlockTail : public filetest::DriveTest {};

TEST_F(RecordBlockTail, ARecordHalfAppendedWhenItsBlockWasReadComesOutWhole) {
    const std::string first(RECORD_SIZE, 'A');
    const std::string appended(RECORD_SIZE, 'C');
    const std::size_t halfway = 50;
    tmp.makeDir("Area");
    tmp.write("Area/Message.Ctl", first + appended.substr(0, halfway));
    platform::RecordFile file;
    ASSERT_TRUE(file.open("C:\\AREA\\MESSAGE.CTL"));
    Record record{};
    ASSERT_EQ(file.next(record), static_cast<long>(RECORD_SIZE));
    // The block now holds the first record and half the second; the host
    // writes the other half.
    const int host = ::open(tmp.file("Area/Message.Ctl").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(host, 0);
    const std::string rest = appended.substr(halfway);
    ASSERT_EQ(::pwrite(host, rest.data(), rest.size(), RECORD_SIZE + halfway),
              static_cast<ssize_t>(rest.size()));
    ::close(host);
    ASSERT_EQ(file.next(record), static_cast<long>(RECORD_SIZE));
    EXPECT_EQ(std::string(record.begin(), record.end()), appended);
    EXPECT_TRUE(file.atEnd());
}

}  // namespace
