// What the built program holds of the tests: nothing. Faults are injected,
// breaks raised and calls counted by the tests' own entries of the system's
// table of calls (support/file_faults.h, support/process_faults.h), and the
// console's calls counted by wrappers linked into the test programs alone
// (support/console_calls.h), so no switch, counter or hook of theirs may
// stand among the program's symbols.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <regex>
#include <sstream>
#include <string>

namespace {

TEST(ProgramSymbols, HoldNoTestSwitchCounterOrHook) {
    if (std::system("command -v nm >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no nm on this machine to list the program's symbols";
    // The program's own file: under an emulator CULLWARD_BINARY is the
    // launcher that starts it.
    const std::string command = std::string("nm -C '") + CULLWARD_PROGRAM_FILE + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string listing;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;)
        listing.append(buf, n);
    const int status = pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << listing;
    ASSERT_NE(listing.find("platform::heapAlloc"), std::string::npos)
        << "the listing names no symbol of the program: " << listing.substr(0, 200);

    const std::regex testOnly(
        R"(ForTest|faults::|testsupport::|Stats\(|ListingsRead|failAllocations)");
    std::istringstream lines(listing);
    std::string found;
    for (std::string line; std::getline(lines, line);) {
        if (std::regex_search(line, testOnly))
            found += line + "\n";
    }
    EXPECT_EQ(found, "") << "symbols kept for tests in " << CULLWARD_PROGRAM_FILE;
}

}  // namespace
