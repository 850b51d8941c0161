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
#include <string>
#include <vector>

#include "platform/runtime.h"
#include "run/failing_new.h"
#include "run/run_control.h"
#include "run/run_fixture.h"

namespace {

constexpr int MESSAGES = 25;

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

class OutOfMemoryTest : public RunTest {
  protected:
    // One area of 25 messages in three text files, every other one for sale,
    // run over by an area block and a GLOBAL block, logged.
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
                  "GLOBAL\r\nhello\r\nSUBJECT BAGGED\r\nEND\r\n");
        std::filesystem::remove(dir.file("BBS/TOLVANE/CULLWARD.LOG"));
        platform::clearNameCache();
    }

    // The run as cullwardMain makes it once the switches are read, memory
    // failing as `arm` asks once it has started.
    static int run(RunContext& runContext, const std::function<void()>& arm = {}) {
        Arguments args({"/LOG", "/NOMETER"});
        parseSwitches(args.argc(), args.argv(), runContext.options);
        if (arm)
            arm();
        return runCullward(runContext);
    }

    // Every message whose header is not deleted still has its text, and
    // every header is whole.
    void expectBaseWhole() {
        const std::string headers = dir.read("BBS/AREA1/MESSAGE.CTL");
        ASSERT_EQ(headers.size(), static_cast<std::size_t>(MESSAGES) * 128);
        for (int n = 1; n <= MESSAGES; ++n) {
            if (headers[static_cast<std::size_t>(n - 1) * 128] == 1)
                continue;
            const std::string name =
                "BBS/AREA1/GTMSGS/0000" + std::to_string((n - 1) / 10 + 1) + ".MES";
            ASSERT_TRUE(dir.exists(name)) << "message " << n;
            EXPECT_NE(dir.read(name).find(textBlock(n)), std::string::npos) << "message " << n;
        }
    }
};

// The code the process ended with, as the death test's parent saw it; -1
// when it did not end by exit.
int gExitCode = -1;

bool endedByExit(int status) {
    gExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return gExitCode >= 0;
}

TEST_F(OutOfMemoryTest, AnAllocationFailingAnywhereEndsThroughTheOutOfMemoryPath) {
    GTEST_FLAG_SET(death_test_style, "fast");
    writeBase();
    long counted = 0;
    {
        RunContext whole;
        const long before = testhelp::allocationsMade();
        ASSERT_EQ(run(whole), 0);
        counted = testhelp::allocationsMade() - before;
        platform::setBreakHandler(nullptr);
        platform::setExitHook(nullptr);
    }
    ASSERT_GT(counted, 50);
    const std::string headersDone = dir.read("BBS/AREA1/MESSAGE.CTL");
    // The first allocations one by one, then points all through the run.
    std::vector<long> points;
    for (long n = 0; n < 12; ++n)
        points.push_back(n);
    for (long i = 1; i < 40; ++i)
        points.push_back(counted * i / 40);
    for (const bool fromThenOn : {false, true}) {
        for (const long point : points) {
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
                endedByExit, fromThenOn ? "" : "Thank You For Using");
            // A window object the kit may refuse lets the run go on: it
            // then ends as it would have, its work done.
            if (gExitCode == 0)
                EXPECT_EQ(dir.read("BBS/AREA1/MESSAGE.CTL"), headersDone);
            else
                EXPECT_EQ(gExitCode, 3);
            expectBaseWhole();
        }
    }
}

}  // namespace
