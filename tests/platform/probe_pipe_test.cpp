// The real platform when stdout is a pipe: the headless screen, and keys
// from piped, closed or empty stdin.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cp437.h"
#include "probe_support.h"

using namespace probetest;

namespace {

// Each line is what stands before a newline; text after the last newline is not returned but fails
// the check below: "a\nb" gives one line and leaves start at 2 of 3.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
        out.push_back(text.substr(start, nl - start));
    }
    EXPECT_EQ(start, text.size()) << "output does not end with a line end";
    return out;
}

// stdinPart goes in front of the probe's command and so needs its own " | "; args reaches the
// shell unquoted, so it can carry redirections.
std::vector<std::string> runProbe(const std::string& stdinPart, const std::string& args) {
    const CommandResult r =
        runCommand(stdinPart + shellQuote(probeBinary()) + " " + args + " | cat", false);
    EXPECT_EQ(r.status, 0);
    for (const char c : r.output) {
        // Unsigned, or the UTF-8 bytes above 0x7F would be negative where char is signed and count
        // as control bytes.
        const auto u = static_cast<unsigned char>(c);
        EXPECT_FALSE((u < 0x20 && u != '\n') || u == 0x7F) << "byte " << int{u};
        if ((u < 0x20 && u != '\n') || u == 0x7F)
            break;
    }
    return lines(r.output);
}

TEST(ProbeThroughPipe, FinalScreenIsTwentyFivePlainLines) {
    const std::vector<std::string> screen = runProbe("", "q 0 </dev/null");
    ASSERT_EQ(screen.size(), 25u);
    // Screen row n is screen[n - 1], so the box drawn from row 2 starts at index 1.
    EXPECT_EQ(screen[0], "");
    EXPECT_EQ(screen[1], " ╔════════════════════════════╗");
    EXPECT_EQ(screen[3], " ║ CULLWARD PROBE             ║");
    EXPECT_EQ(screen[5], " ╚════════════════════════════╝");
    // Appended, not `" " + string`: GCC 12 warns falsely on that form at -O3
    // (-Wrestrict, GCC bug 105329).
    const std::string shown =
        std::string(" ").append(platform::cp437ToUtf8("\x1b\x9b\x07\x84 \x0d\x0a\x7f\x10\xff"
                                                      "e"));
    // The probe's 0x00 cell is expected as a blank. The "e" is a separate literal because \xff
    // would take it as another hex digit.
    EXPECT_EQ(screen[9], shown);
    EXPECT_EQ(screen[11], " READY");
    EXPECT_EQ(screen[13], " KEYS:");
    for (const std::string& line : screen) {
        EXPECT_TRUE(line.empty() || line.back() != ' ') << "trailing blank: " << line;
    }
}

TEST(ProbeThroughPipe, PipedKeysAreDecodedOnePerRead) {
    // No q is sent, so the run ends after 100 ms without a key.
    const std::vector<std::string> screen =
        runProbe("printf 'ab\\033OR\\033[[A\\033[1;5P\\033[12~' | ", "q 100");
    ASSERT_EQ(screen.size(), 25u);
    EXPECT_EQ(screen[13], " KEYS: 1E61 3062 3D00 3B00 5E00 3C00");
}

TEST(ProbeThroughPipe, ExitKeyEndsTheRunAtOnce) {
    const std::vector<std::string> screen = runProbe("printf 'x\\033OPqzz' | ", "q 20000");
    ASSERT_EQ(screen.size(), 25u);
    // The low byte of 1071 is 'q', which ends the loop before either z is read.
    EXPECT_EQ(screen[13], " KEYS: 2D78 3B00 1071");
}

TEST(ProbeThroughPipe, ClosedStdinMeansNoKeys) {
    const std::vector<std::string> screen = runProbe("", "q 50 <&-");
    ASSERT_EQ(screen.size(), 25u);
    EXPECT_EQ(screen[13], " KEYS:");
}

}  // namespace
