// The common ground of the configuration tests: a temporary directory
// standing for drive C: holding the BBS root C:\BBS\ with its TOLVANE
// directory. The readers draw nothing, so no display is needed.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "platform/files.h"
#include "support/file_faults.h"
#include "support/test_platform.h"

inline const std::string BBS_ROOT = "C:\\BBS\\";

class ConfigTest : public ::testing::Test {
  protected:
    void SetUp() override {
        filefaults::reset();
        setenv("CULLWARD_DRIVE_C", dir.path().c_str(), 1);
        platform::clearNameCache();
        dir.makeDir("BBS/TOLVANE");
    }

    void TearDown() override {
        filefaults::reset();
        unsetenv("CULLWARD_DRIVE_C");
        platform::clearNameCache();
    }

    testsupport::TempDir dir;
};
