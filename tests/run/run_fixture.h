// The common ground of the run-control tests: the in-memory platform with a
// frame recorder, a temporary directory standing for drive C: holding the
// BBS root C:\BBS with its TOLVANE directory, GTPATH set to it, and a fresh
// run context for each test.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "config/display_helpers.h"
#include "platform/files.h"
#include "platform/runtime.h"
#include "run/run_context.h"
#include "support/file_faults.h"
#include "support/process_faults.h"
#include "support/test_platform.h"

class RunTest : public ::testing::Test {
  protected:
    void SetUp() override {
        filefaults::reset();
        setenv("CULLWARD_DRIVE_C", dir.path().c_str(), 1);
        setenv("GTPATH", "C:\\BBS", 1);
        platform::clearNameCache();
        dir.makeDir("BBS/TOLVANE");
        testhelp::useDisplay(tp, recorder);
        // The run's lines for stderr are not the test's output.
        context.lines = NightLines(false, {}, {});
    }

    void TearDown() override {
        // The run's handlers hold the context, which goes with the test.
        platform::setBreakHandler(nullptr);
        platform::setExitHook(nullptr);
        if (context.log.isOpen())
            context.log.close();
        filefaults::reset();
        processfaults::failHeapBlocksAfter(-1);
        unsetenv("CULLWARD_DRIVE_C");
        unsetenv("GTPATH");
        platform::clearNameCache();
    }

    testsupport::TestPlatform tp;
    testhelp::FrameRecorder recorder{tp.clock};
    testsupport::TempDir dir;
    RunContext context;
};

// argv for parseSwitches and the run, the program name first.
class Arguments {
  public:
    explicit Arguments(std::vector<std::string> args) : words_(std::move(args)) {
        words_.insert(words_.begin(), "cullward");
        for (std::string& word : words_)
            pointers_.push_back(word.data());
        pointers_.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(words_.size()); }
    char** argv() { return pointers_.data(); }

  private:
    std::vector<std::string> words_;
    std::vector<char*> pointers_;
};
