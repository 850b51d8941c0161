// The real platform when stdout is a pipe: the headless screen, and keys
// from piped, closed or empty stdin.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cp437.h"
#include "probe_support.h"

using namespace probetest;

namespace {

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
        out.push_back(text.substr(start, nl - start));
    }
    EXPECT_EQ(start, text.size()) << "output does not end with a line end";
    return out;
}

// Keys in a pipe whose bytes are all written, and its writing end closed,
// before the probe starts: it reads them as fast as it asks, and a probe
// that draws nothing does not wait between questions, so keys still on
// their way from another process could come after it has stopped asking.
CommandResult runFed(const std::string& keys, const std::string& command) {
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const bool written =
        write(fds[1], keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
    close(fds[1]);
    const int savedIn = dup(STDIN_FILENO);
    dup2(fds[0], STDIN_FILENO);
    close(fds[0]);
    CommandResult r = runCommand(command, false);
    dup2(savedIn, STDIN_FILENO);
    close(savedIn);
    if (!written)
        r.status = -1;
    return r;
}

std::vector<std::string> screenOf(const CommandResult& r) {
    EXPECT_EQ(r.status, 0);
    for (const char c : r.output) {
        const auto u = static_cast<unsigned char>(c);
        EXPECT_FALSE((u < 0x20 && u != '\n') || u == 0x7F) << "byte " << int{u};
        if ((u < 0x20 && u != '\n') || u == 0x7F)
            break;
    }
    return lines(r.output);
}

std::vector<std::string> runProbe(const std::string& stdinPart, const std::string& args) {
    return screenOf(
        runCommand(stdinPart + shellQuote(probeBinary()) + " " + args + " | cat", false));
}

std::vector<std::string> runProbeWithKeys(const std::string& keys, const std::string& args) {
    return screenOf(runFed(keys, shellQuote(probeBinary()) + " " + args + " | cat"));
}

TEST(ProbeThroughPipe, FinalScreenIsTwentyFivePlainLines) {
    const std::vector<std::string> screen = runProbe("", "q 0 </dev/null");
    ASSERT_EQ(screen.size(), 25u);
    EXPECT_EQ(screen[0], "");
    EXPECT_EQ(screen[1], " ╔════════════════════════════╗");
    EXPECT_EQ(screen[3], " ║ CULLWARD PROBE             ║");
    EXPECT_EQ(screen[5], " ╚════════════════════════════╝");
    // Appended, not `" " + string`: GCC 12 warns falsely on that form at -O3
    // (-Wrestrict, GCC bug 105329).
    const std::string shown =
        std::string(" ").append(platform::cp437ToUtf8("\x1b\x9b\x07\x84 \x0d\x0a\x7f\x10\xff"
                                                      "e"));
    EXPECT_EQ(screen[9], shown);
    EXPECT_EQ(screen[11], " READY");
    EXPECT_EQ(screen[13], " KEYS:");
    for (const std::string& line : screen) {
        EXPECT_TRUE(line.empty() || line.back() != ' ') << "trailing blank: " << line;
    }
}

TEST(ProbeThroughPipe, PipedKeysAreDecodedOnePerRead) {
    const std::vector<std::string> screen =
        runProbeWithKeys("ab\033OR\033[[A\033[1;5P\033[12~", "q 100");
    ASSERT_EQ(screen.size(), 25u);
    EXPECT_EQ(screen[13], " KEYS: 1E61 3062 3D00 3B00 5E00 3C00");
}

TEST(ProbeThroughPipe, ExitKeyEndsTheRunAtOnce) {
    const std::vector<std::string> screen = runProbeWithKeys("x\033OPqzz", "q 20000");
    ASSERT_EQ(screen.size(), 25u);
    EXPECT_EQ(screen[13], " KEYS: 2D78 3B00 1071");
}

TEST(ProbeThroughPipe, ClosedStdinMeansNoKeys) {
    const std::vector<std::string> screen = runProbe("", "q 50 <&-");
    ASSERT_EQ(screen.size(), 25u);
    EXPECT_EQ(screen[13], " KEYS:");
}

}  // namespace
