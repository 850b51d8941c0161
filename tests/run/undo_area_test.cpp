// Which area paths of a journal an undo may work in: only those under the
// BBS root, whatever their case or separators, and none that climbs out of
// it with "..".
#include <gtest/gtest.h>

#include <string>

#include "run/undo_run.h"

namespace {

struct AreaCase {
    const char* area;
    bool under;
};

TEST(UndoAreas, OnlyPathsUnderTheRootAreWorkedIn) {
    const AreaCase cases[] = {
        {"C:\\BBS\\SALES\\", true},
        {"c:\\bbs\\sales\\", true},
        {"C:/BBS/SALES/", true},
        {"C:\\BBS\\A\\B\\", true},
        {"C:\\BBSX\\SALES\\", false},
        {"C:\\OTHER\\SALES\\", false},
        {"D:\\BBS\\SALES\\", false},
        {"C:\\BBS\\..\\ETC\\", false},
        {"C:\\BBS\\SALES\\..\\..\\ROOT\\", false},
        {"C:\\BBS\\.\\SALES\\", false},
        {"SALES\\", false},
        {"", false},
    };
    for (const AreaCase& row : cases)
        EXPECT_EQ(areaUnderRoot(row.area, "C:\\BBS\\"), row.under) << row.area;
    EXPECT_TRUE(areaUnderRoot("C:\\BBS\\SALES\\", "C:\\BBS"));
}

}  // namespace
