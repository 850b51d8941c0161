// A DEL byte (0x7F) is a control byte like the rest: in a rule file's word or
// area name it is shown as '?' by --check, never sent to the terminal.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "run/rule_check.h"
#include "support/test_platform.h"

namespace {

// Runs checkRuleFile on a temporary BBS tree whose rule file holds a 0x7F byte, and searches
// everything it printed. A case supplies the rule lines and the text expected in their place; the
// drive mapping and GTPATH must be set before the call. This helper rewinds a stream, reads it to
// the end and closes it, so a stream can be read once.
std::string contents(std::FILE* f) {
    std::rewind(f);
    std::string text;
    for (int c = std::fgetc(f); c != EOF; c = std::fgetc(f))
        text.push_back(static_cast<char>(c));
    std::fclose(f);
    return text;
}

TEST(CheckDeleteByte, ADeleteByteIsShownAsAQuestionMark) {
    struct Case {
        const char* what;
        std::vector<std::string> rules;
        std::string shown;
    };
    // The hex escapes end where they should because the letters after them, Y and N, are not hex
    // digits.
    const Case cases[] = {
        {"in a rule word", {"C:\\BBS\\GOOD", "x", "AN\x7FY ANY", "END"}, "'AN?Y'"},
        {"in an area name", {"C:\\BBS\\GO\x7FNE", "x", "ANY ANY", "END"}, "C:\\BBS\\GO?NE\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir tmp;
        tmp.makeDir("BBS");
        tmp.makeDir("BBS/TOLVANE");
        tmp.makeDir("BBS/GOOD");
        tmp.write("BBS/GOOD/MESSAGE.CTL", std::string(128, '\0'));
        std::string rules;
        for (const std::string& line : c.rules)
            rules += line + "\r\n";
        tmp.write("BBS/TOLVANE/CULLWARD.CNF", rules);
        ::setenv("CULLWARD_DRIVE_C", tmp.path().c_str(), 1);
        ::setenv("GTPATH", "C:\\BBS", 1);
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        // Both cases are errors, an invalid location word and an area that does not exist, hence
        // code 4.
        EXPECT_EQ(checkRuleFile(RunOptions{}, out, err), 4);
        const std::string said = contents(out) + contents(err);
        ::unsetenv("CULLWARD_DRIVE_C");
        ::unsetenv("GTPATH");
        EXPECT_NE(said.find(c.shown), std::string::npos) << said;
        EXPECT_EQ(said.find('\x7F'), std::string::npos) << said;
    }
}

}  // namespace
