// Inputs the fuzz targets found to break the message base, kept as tests.
#include <gtest/gtest.h>

#include <string>

#include "msgbase/purge.h"
#include "msgbase_fixture.h"

namespace {

using msgtest::marker;

class FuzzRegressionTest : public msgtest::AreaTest {};

// A NUL byte inside a text line of another message: the copy must keep the
// whole line, not stop writing it at the NUL.
TEST_F(FuzzRegressionTest, PurgeKeepsTextLinesHoldingNulBytes) {
    const std::string kept =
        marker(0) + std::string("before\0after\r\n", 14) + std::string("\0\r\n", 3) + "last\r\n";
    writeText("00001.MES", kept + marker(1) + "purged\r\n");
    purgeMessageText(areaPath(), 2);
    EXPECT_EQ(text("00001.MES"), kept);
}

}  // namespace
