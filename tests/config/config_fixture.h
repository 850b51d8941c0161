// The common ground of the configuration tests: the in-memory platform with a
// frame recorder, a temporary directory standing for drive C: with the BBS
// root C:\BBS\, the run-wide records reset, and the recording scan.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "config/current_rule.h"
#include "config/display_helpers.h"
#include "config/scan_area_stub.h"
#include "platform/files.h"
#include "run/run_state.h"
#include "screens/layout.h"
#include "support/test_platform.h"

class ConfigTest : public ::testing::Test {
  protected:
    void SetUp() override {
        scanstub::reset();
        CurrentRule = {};
        runOptions = {};
        BbsRoot = "C:\\BBS\\";
        abortRequested = 0;
        titleBar = {};
        statusPanel = {};
        runWindowsCreated = false;
        platform::faults::reset();
        setenv("CULLWARD_DRIVE_C", dir.path().c_str(), 1);
        platform::clearNameCache();
        dir.makeDir("BBS/TOLVANE");
        testhelp::useDisplay(tp, recorder);
    }

    void TearDown() override {
        platform::faults::reset();
        unsetenv("CULLWARD_DRIVE_C");
        platform::clearNameCache();
        BbsRoot.clear();
    }

    // The status panel on screen, so the scan stand-in can read the area shown.
    void showRunWindows() {
        createRunWindows();
        refreshStatusPanel(nullptr);
    }

    // The screen as shown when the last pause began.
    const platform::ScreenCells& frameAtLastPause() const {
        int64_t beforeMs = 0;
        for (std::size_t i = 0; i + 1 < tp.clock.waitsMs.size(); ++i)
            beforeMs += tp.clock.waitsMs[i];
        static const platform::ScreenCells none{};
        const platform::ScreenCells* frame = recorder.frameAtMs(beforeMs);
        return frame != nullptr ? *frame : none;
    }

    std::vector<std::string> framesText() const {
        std::vector<std::string> texts;
        for (const auto& frame : recorder.frames)
            texts.push_back(testhelp::frameText(frame));
        return texts;
    }

    testsupport::TestPlatform tp;
    testhelp::FrameRecorder recorder{tp.clock};
    testsupport::TempDir dir;
};
