// Memory failing anywhere in a run: the run ends through the out-of-memory
// path (exit code 3, the exit handler runs), never by an uncaught exception
// or an abort, and the message base is left whole. The failures come from
// the test program's own operator new (failing_new.h).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <new>
#include <ostream>
#include <string>
#include <vector>

#include "platform/key_decoder.h"
#include "platform/runtime.h"
#include "run/failing_new.h"
#include "run/run_control.h"
#include "run/run_fixture.h"
#include "support/sanitizer.h"

namespace {

constexpr int MESSAGES = 25;
// A sanitizer makes each forked run some fifteen times slower: there every
// fourth point is failed (a different fourth for each way of failing), the
// first ones all; the plain build fails every point, and the preloaded
// heap's test does so for the real program.
#ifdef CULLWARD_TEST_UNDER_SANITIZER
constexpr long POINT_STEP = 4;
#else
constexpr long POINT_STEP = 1;
#endif
constexpr long FIRST_POINTS_ALL = 16;

std::string headerRecord(uint16_t number, const char* subject) {
    std::string rec(128, '\0');
    rec[1] = static_cast<char>(number & 0xFF);
    rec[2] = static_cast<char>(number >> 8);
    std::memcpy(&rec[3], "Sender", 6);
    std::memcpy(&rec[34], "All", 3);
    std::memcpy(&rec[65], subject, std::strlen(subject));
    rec[119] = 0x01;
    return rec;
}

std::string textBlock(int number) {
    return "\x18SOM" + std::to_string((number - 1) % 10) + "\r\nText of message " +
           std::to_string(number) + "\r\n";
}

// What a run does besides: the switches, and the keys typed ahead of it.
struct MemoryRun {
    const char* name;
    std::vector<std::string> switches;
    int keysBeforeStop;  // keys that do nothing, then F3; negative: no keys
};

void PrintTo(const MemoryRun& r, std::ostream* os) {
    *os << r.name;
}

class OutOfMemoryTest : public RunTest, public ::testing::WithParamInterface<MemoryRun> {
  protected:
    // One area of 25 messages in three text files, every other one for sale,
    // run over by an area block, a GLOBAL block and a rule whose word is not
    // valid (an alert), logged.
    void writeBase() {
        std::string headers;
        std::vector<std::string> texts(3);
        for (int n = 1; n <= MESSAGES; ++n) {
            headers += headerRecord(static_cast<uint16_t>(n), n % 2 ? "For sale" : "Hello");
            texts[static_cast<std::size_t>((n - 1) / 10)] += textBlock(n);
        }
        dir.write("BBS/AREA1/MESSAGE.CTL", headers);
        for (std::size_t i = 0; i < texts.size(); ++i)
            dir.write("BBS/AREA1/GTMSGS/0000" + std::to_string(i + 1) + ".MES", texts[i]);
        dir.write("BBS/GTMDIR.BBS", "1 C:\\BBS\\AREA1 Sales\r\n");
        dir.write("BBS/TOLVANE/CULLWARD.CNF",
                  "C:\\BBS\\AREA1 sale area\r\nfor sale\r\nSUBJECT KILL_ALL\r\nEND\r\n"
                  "GLOBAL\r\nhello\r\nSUBJECT BAGGED\r\nzap\r\nSUBJECT EVERYTHING\r\nEND\r\n");
        std::filesystem::remove(dir.file("BBS/TOLVANE/CULLWARD.LOG"));
        // A run returned from without its exit hook leaves it.
        std::filesystem::remove(dir.file("BBS/TOLVANE/$$CW$$.$$$"));
        platform::clearNameCache();
    }

    // The run as cullwardMain makes it once the switches are read, memory
    // failing as `arm` asks once it has started.
    int run(RunContext& runContext, const std::function<void()>& arm = {}) {
        std::vector<std::string> words{"/LOG", "/NOMETER"};
        for (const std::string& word : GetParam().switches)
            words.push_back(word);
        Arguments args(words);
        parseSwitches(args.argc(), args.argv(), runContext.options);
        for (int i = 0; i < GetParam().keysBeforeStop; ++i)
            tp.keys.push(0x2D78);  // x: none of the run's keys
        if (GetParam().keysBeforeStop >= 0)
            tp.keys.push(platform::KEY_F3);
        if (arm)
            arm();
        return runCullward(runContext);
    }

    // Every header record is its old or its new self, every message whose
    // header is not deleted still has its text, and the area directory's
    // working copy is gone.
    void expectBaseWhole(const std::string& headersBefore, const std::string& headersDone,
                         bool noMemoryAtAll) {
        const std::string headers = dir.read("BBS/AREA1/MESSAGE.CTL");
        ASSERT_EQ(headers.size(), static_cast<std::size_t>(MESSAGES) * 128);
        for (int n = 1; n <= MESSAGES; ++n) {
            const std::size_t at = static_cast<std::size_t>(n - 1) * 128;
            const std::string record = headers.substr(at, 128);
            EXPECT_TRUE(record == headersBefore.substr(at, 128) ||
                        record == headersDone.substr(at, 128))
                << "header " << n << " is neither its old nor its new self";
            if (headers[at] == 1)
                continue;
            const std::string name =
                "BBS/AREA1/GTMSGS/0000" + std::to_string((n - 1) / 10 + 1) + ".MES";
            ASSERT_TRUE(dir.exists(name)) << "message " << n;
            EXPECT_NE(dir.read(name).find(textBlock(n)), std::string::npos) << "message " << n;
        }
        // With no memory at all from then on (harsher than a real heap,
        // which hands out again what is freed: the preloaded heap's test
        // has that), naming the copy can fail; it is then left as a kill
        // would leave it.
        if (!noMemoryAtAll) {
            EXPECT_FALSE(dir.exists("BBS/TOLVANE/$$CW$$.$$$"));
        }
    }
};

INSTANTIATE_TEST_SUITE_P(Runs, OutOfMemoryTest,
                         ::testing::Values(MemoryRun{"DeleteGlobalAlert", {}, -1},
                                           MemoryRun{"MarkBaggedStopped", {"/MB"}, 8}),
                         [](const ::testing::TestParamInfo<MemoryRun>& info) {
                             return std::string(info.param.name);
                         });

// The code the process ended with, as the death test's parent saw it; -1
// when it did not end by exit.
int gExitCode = -1;

bool endedByExit(int status) {
    gExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return gExitCode >= 0;
}

// Every allocation of the run in turn, alone or with every one after it.
TEST_P(OutOfMemoryTest, AnAllocationFailingAnywhereEndsThroughTheOutOfMemoryPath) {
    GTEST_FLAG_SET(death_test_style, "fast");
    writeBase();
    const std::string headersBefore = dir.read("BBS/AREA1/MESSAGE.CTL");
    long counted = 0;
    {
        RunContext whole;
        const long before = testhelp::allocationsMade();
        ASSERT_EQ(run(whole), 0);
        counted = testhelp::allocationsMade() - before;
        platform::setBreakHandler(nullptr);
        platform::setExitHook(nullptr);
        tp.keys.queue.clear();
    }
    ASSERT_GT(counted, 50);
    const std::string headersDone = dir.read("BBS/AREA1/MESSAGE.CTL");
    ASSERT_NE(headersDone, headersBefore);
    for (const bool fromThenOn : {false, true}) {
        const long offset = fromThenOn ? POINT_STEP / 2 : 0;
        for (long point = 0; point < counted; ++point) {
            if (point >= FIRST_POINTS_ALL && point % POINT_STEP != offset)
                continue;
            SCOPED_TRACE(std::string(fromThenOn ? "every allocation from " : "allocation ") +
                         std::to_string(point) + " of " + std::to_string(counted));
            writeBase();
            testhelp::ScreenToStderr screen(tp.clock);
            EXPECT_EXIT(
                {
                    testhelp::useDisplay(tp, screen);
                    RunContext failing;
                    const int code =
                        run(failing, [&] { testhelp::failAllocation(point, fromThenOn); });
                    platform::exitProcess(code);
                },
                // The banner, unless it was the banner's own box that found
                // no memory.
                endedByExit, fromThenOn ? "" : "Thank You For Using|Error Mallocing");
            // A window object the kit may refuse lets the run go on: it
            // then ends as it would have, its work done.
            if (gExitCode == 0)
                EXPECT_EQ(dir.read("BBS/AREA1/MESSAGE.CTL"), headersDone);
            else
                EXPECT_EQ(gExitCode, 3);
            expectBaseWhole(headersBefore, headersDone, fromThenOn);
            tp.keys.queue.clear();
            if (HasFailure())
                return;  // the next points would say it again
        }
    }
}

}  // namespace
