// Retention of the kept journals by total size: past the limit the oldest
// runs go first, whatever their files' age, until the rest fit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "platform/files.h"
#include "run/journal_run.h"
#include "support/test_platform.h"

namespace {

TEST(JournalRetention, TheOldestRunsGoWhileAllHoldMoreThanTheLimit) {
    testsupport::TempDir tmp;
    ::setenv("CULLWARD_DRIVE_C", tmp.path().c_str(), 1);
    platform::clearNameCache();
    tmp.makeDir("TOLVANE");
    tmp.makeDir("TOLVANE/UNDO");
    // Run 9 is the oldest by number, though its file was touched last.
    tmp.write("TOLVANE/UNDO/00000009.JNL", std::string(40, 'a'));
    tmp.write("TOLVANE/UNDO/00000010.JNL", std::string(40, 'b'));
    tmp.write("TOLVANE/UNDO/00000011.JNL", std::string(40, 'c'));
    tmp.write("TOLVANE/UNDO/LASTRUN.NUM", "11\r\n");
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    EXPECT_EQ(removeOldJournals("C:\\TOLVANE\\UNDO", 30, now, 80), 1);
    EXPECT_EQ(tmp.list("TOLVANE/UNDO"),
              (std::vector<std::string>{"00000010.JNL", "00000011.JNL", "LASTRUN.NUM"}));
    EXPECT_EQ(removeOldJournals("C:\\TOLVANE\\UNDO", 30, now, 80), 0) << "the rest fit";
    EXPECT_EQ(removeOldJournals("C:\\TOLVANE\\UNDO", 30, now, 0), 2);
    EXPECT_EQ(tmp.list("TOLVANE/UNDO"), std::vector<std::string>{"LASTRUN.NUM"});
    ::unsetenv("CULLWARD_DRIVE_C");
    platform::clearNameCache();
}

}  // namespace
