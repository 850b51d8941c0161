// The compiled-terminfo reader: entries built here byte by byte, the file
// search, and the system's own entries when they are installed.
#include "platform/posix/terminfo.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/test_platform.h"

using namespace platform;

namespace {

// Positions in an entry's string section. They are not consecutive: 67 is kf10, so a reader that
// counted on from kf1 would return the wrong key.
constexpr int KF1 = 66, KF2 = 68, KF3 = 69;
constexpr int SMACS = 25, RMACS = 38, ACSC = 146, ENACS = 155;

// A compiled entry: names, booleans, numbers (16 or 32 bits) and strings.
struct EntryLayout {
    // Selects both the magic number and the width of a number, which have to change together for
    // the entry to be readable.
    bool extendedNumbers = false;
    std::string names = "test|a test terminal";
    // With the default names, 12 header bytes, 21 name bytes and 3 booleans make 36, so no padding
    // byte follows; a count of 2 makes 35 and needs one.
    int boolCount = 3;
    int numCount = 2;
    // An index must be below strCount, since buildEntry writes to its slot without a check. If an
    // index occurs twice, the later value's offset wins.
    std::vector<std::pair<int, std::string>> strings;  // index -> value
    // Just enough for kf3 at 69. A test that wants acsc or enacs has to raise it.
    int strCount = 70;
};

// Low byte first, as the format stores it. A v of -1 comes out as FF FF, the mark of an absent
// string.
void putShort(std::vector<uint8_t>& out, int v) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

// Lays out header, names, booleans, padding, numbers, string offsets and string table in that
// order. The table is put together first because the header holds its size and the offsets point
// into it.
std::vector<uint8_t> buildEntry(const EntryLayout& layout) {
    std::vector<int> offsets(static_cast<std::size_t>(layout.strCount), -1);
    std::string table;
    for (const auto& [index, value] : layout.strings) {
        // The offset is taken before the value is appended. Two three-character strings get 0 and
        // 4, as the NUL counts too, and the table ends up 8 bytes long.
        offsets[static_cast<std::size_t>(index)] = static_cast<int>(table.size());
        table += value;
        table.push_back('\0');
    }
    std::vector<uint8_t> out;
    putShort(out, layout.extendedNumbers ? 0x021E : 0x011A);
    // One more than the text, for the NUL pushed after the names.
    putShort(out, static_cast<int>(layout.names.size() + 1));
    putShort(out, layout.boolCount);
    putShort(out, layout.numCount);
    putShort(out, layout.strCount);
    putShort(out, static_cast<int>(table.size()));
    out.insert(out.end(), layout.names.begin(), layout.names.end());
    out.push_back(0);
    for (int i = 0; i < layout.boolCount; ++i)
        out.push_back(1);
    // Numbers begin at an even offset from the start of the entry, so an odd total of header,
    // names and booleans gets one filler byte that no count mentions.
    if (out.size() % 2 != 0)
        out.push_back(0);
    for (int i = 0; i < layout.numCount; ++i) {
        putShort(out, 80 + i);
        // The upper half of a 32-bit number, zero because the values start at 80 and stay small.
        // Without it the string offsets would begin too early.
        if (layout.extendedNumbers)
            putShort(out, 0);
    }
    for (const int o : offsets)
        putShort(out, o);
    out.insert(out.end(), table.begin(), table.end());
    return out;
}

TEST(Terminfo, ReadsFunctionKeysFromBothFormats) {
    for (const bool extended : {false, true}) {
        for (const int boolCount : {2, 3}) {  // with and without the padding byte
            EntryLayout layout;
            layout.extendedNumbers = extended;
            layout.boolCount = boolCount;
            // The string at index 0 moves kf1 to table offset 4, and the one at 67 sits between
            // kf1 and kf2, so neither a start at zero nor a wrong index can pass unnoticed.
            layout.strings = {{0, "\x1b[Z"}, {KF1, "\x1b[M"}, {KF3, "\x1bOR"}, {67, "\x1b[21~"}};
            const auto keys = parseTerminfoEntry(buildEntry(layout));
            ASSERT_TRUE(keys.has_value()) << extended << boolCount;
            EXPECT_EQ(keys->kf1, "\x1b[M");
            EXPECT_EQ(keys->kf2, "");  // absent
            EXPECT_EQ(keys->kf3, "\x1bOR");
        }
    }
}

// Sixty strings end before index 66. The entry is still valid, so the result has a value whose
// keys are empty, which differs from a refusal.
TEST(Terminfo, ShortStringSectionHasNoKeys) {
    EntryLayout layout;
    layout.strCount = 60;
    layout.strings = {{1, "\a"}};
    const auto keys = parseTerminfoEntry(buildEntry(layout));
    ASSERT_TRUE(keys.has_value());
    EXPECT_TRUE(keys->kf1.empty() && keys->kf2.empty() && keys->kf3.empty());
}

TEST(Terminfo, MalformedEntriesAreRefusedOrGiveNothing) {
    EntryLayout layout;
    layout.strings = {{KF1, "\x1bOP"}, {KF2, "\x1bOQ"}};
    const std::vector<uint8_t> good = buildEntry(layout);

    std::vector<uint8_t> badMagic = good;
    // The low byte goes from 1A to 1B, so the magic reads 0x011B and matches neither format.
    badMagic[0] = 0x1B;
    EXPECT_FALSE(parseTerminfoEntry(badMagic).has_value());

    // Nothing at all, a cut inside the header, a header with no body, and a table one byte shorter
    // than the header says.
    for (std::size_t cut : {std::size_t{0}, std::size_t{5}, std::size_t{12}, good.size() - 1}) {
        const std::vector<uint8_t> truncated(good.begin(), good.begin() + cut);
        EXPECT_FALSE(parseTerminfoEntry(truncated).has_value()) << cut;
    }

    std::vector<uint8_t> negativeCount = good;
    // Bytes 8 and 9 hold the string count, after the magic and three other counts. FF FF is -1 as
    // a signed 16-bit value.
    negativeCount[8] = 0xFF;
    negativeCount[9] = 0xFF;
    EXPECT_FALSE(parseTerminfoEntry(negativeCount).has_value());

    // kf1's offset pointing past the table; kf2's string losing its NUL.
    std::vector<uint8_t> badStrings = good;
    const std::size_t tableBytes = 8;  // "\x1bOP" and "\x1bOQ" with their NULs
    // Counted back from the end: the table comes last, and before it lie 70 offsets of two bytes.
    const std::size_t offsetsAt = good.size() - tableBytes - 70 * 2;
    ASSERT_EQ(good[offsetsAt + KF1 * 2], 0);  // kf1 is the table's first string
    // Offset 0x70 is 112, far outside the 8-byte table. The high byte is already zero.
    badStrings[offsetsAt + KF1 * 2] = 0x70;
    // The last byte of the entry is kf2's NUL, so its string now runs to the end of the table
    // unterminated. Damage to single strings empties those keys but does not refuse the entry.
    badStrings.back() = 'x';
    const auto keys = parseTerminfoEntry(badStrings);
    ASSERT_TRUE(keys.has_value());
    EXPECT_EQ(keys->kf1, "");
    EXPECT_EQ(keys->kf2, "");
}

// An entry lies in a subdirectory named after its first letter or after that letter's hex code;
// 'x' is 0x78. The first directory searched does not exist and must be passed over.
TEST(Terminfo, FindsLetterAndHexLayouts) {
    testsupport::TempDir dir;
    dir.makeDir("a");
    dir.makeDir("a/x");
    dir.write("a/x/xlike", "entry");
    dir.makeDir("b");
    dir.makeDir("b/78");
    dir.write("b/78/xhex", "entry");
    const std::vector<std::string> dirs = {dir.file("missing"), dir.file("a"), dir.file("b")};
    EXPECT_EQ(findTerminfoFile("xlike", dirs), dir.file("a/x/xlike"));
    EXPECT_EQ(findTerminfoFile("xhex", dirs), dir.file("b/78/xhex"));
    EXPECT_FALSE(findTerminfoFile("nothere", dirs).has_value());
    // An empty name has no first letter to search by, and a name with slashes must not become a
    // path that climbs out of the directory.
    EXPECT_FALSE(findTerminfoFile("", dirs).has_value());
    EXPECT_FALSE(findTerminfoFile("x/../../xlike", dirs).has_value());
    EXPECT_FALSE(findTerminfoFile("../a/x/xlike", dirs).has_value());
}

// Sets an environment variable for the length of a scope. Two on the same name may nest: they are
// destroyed in reverse order, so the inner one puts back the outer one's value and the outer one
// the original.
class ScopedVar {
  public:
    ScopedVar(const char* name, const std::string& value) : name_(name) {
        // The old value is copied before setenv runs, because that call may invalidate the pointer
        // getenv returned.
        if (const char* old = std::getenv(name))
            saved_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedVar() {
        if (saved_) {
            ::setenv(name_.c_str(), saved_->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }

  private:
    std::string name_;
    // Empty means the variable was not set, and the destructor then removes it; a variable set to
    // an empty string is restored as such.
    std::optional<std::string> saved_;
};

TEST(Terminfo, LoadsTheEntryOfTermFromTerminfoDirectory) {
    testsupport::TempDir dir;
    EntryLayout layout;
    layout.strings = {{KF1, "\x1b[M"}, {KF2, "\x1b[N"}, {KF3, "\x1b[O"}};
    const std::vector<uint8_t> entry = buildEntry(layout);
    dir.makeDir("c");
    // The subdirectory is "c", the first letter of the terminal's name.
    dir.write("c/cw-test-term", std::string(entry.begin(), entry.end()));
    ScopedVar terminfo("TERMINFO", dir.path());
    ScopedVar term("TERM", "cw-test-term");
    const FunctionKeyStrings keys = loadFunctionKeyStrings();
    EXPECT_EQ(keys.kf1, "\x1b[M");
    EXPECT_EQ(keys.kf2, "\x1b[N");
    EXPECT_EQ(keys.kf3, "\x1b[O");

    ScopedVar unknown("TERM", "cw-no-such-terminal");
    // A terminal without an entry gives empty strings here, as the return type has no way to say
    // "not found".
    EXPECT_TRUE(loadFunctionKeyStrings().kf1.empty());
}

// A FIFO planted at the entry's name must not hold up the start: read in a
// child, so that a hang shows as a timeout instead of a stuck test.
TEST(Terminfo, FifoAtTheEntryGivesNoKeysWithoutWaiting) {
    testsupport::TempDir dir;
    dir.makeDir("c");
    ASSERT_EQ(mkfifo(dir.file("c/cw-test-term").c_str(), 0600), 0);
    ScopedVar terminfo("TERMINFO", dir.path());
    ScopedVar term("TERM", "cw-test-term");
    const pid_t pid = fork();
    // _exit skips destructors and exit handlers, so the child does not clean up objects that the
    // parent still uses.
    if (pid == 0)
        _exit(loadFunctionKeyStrings().kf1.empty() ? 0 : 1);
    ASSERT_GT(pid, 0);
    int status = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // WNOHANG makes waitpid return 0 while the child runs, which lets the loop check the deadline
    // between sleeps.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // Waits for the killed child so that no zombie is left when FAIL leaves the test.
            waitpid(pid, &status, 0);
            FAIL() << "reading the entry waited on the FIFO";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Both parts are needed: a child ended by a signal has no exit code to trust.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(Terminfo, SystemEntriesWhenInstalled) {
    struct Case {
        const char* term;
        const char* kf1;
        const char* kf2;
        const char* kf3;
    };
    const std::vector<Case> cases = {
        {"xterm", "\x1bOP", "\x1bOQ", "\x1bOR"},
        {"linux", "\x1b[[A", "\x1b[[B", "\x1b[[C"},
        {"rxvt", "\x1b[11~", "\x1b[12~", "\x1b[13~"},
    };
    int found = 0;
    for (const Case& c : cases) {
        const std::vector<std::string> dirs = {"/etc/terminfo", "/lib/terminfo",
                                               "/usr/share/terminfo"};
        if (!findTerminfoFile(c.term, dirs))
            continue;
        ++found;
        ScopedVar term("TERM", c.term);
        // TERMINFO names a directory that does not exist, so the loader has to go on to its other
        // search places.
        ScopedVar terminfo("TERMINFO", "/nonexistent");
        const FunctionKeyStrings keys = loadFunctionKeyStrings();
        EXPECT_EQ(keys.kf1, c.kf1) << c.term;
        EXPECT_EQ(keys.kf2, c.kf2) << c.term;
        EXPECT_EQ(keys.kf3, c.kf3) << c.term;
    }
    // Reports a skip when no terminal was found, since a pass would hide that nothing was
    // compared.
    if (found == 0)
        GTEST_SKIP() << "no system terminfo entries installed";
}

// tic writes the 32-bit number format when a number does not fit 16 bits.
TEST(Terminfo, EntryCompiledByTic) {
    if (std::system("command -v tic >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "tic not installed";
    testsupport::TempDir dir;
    // The value 65536 needs 17 bits, which forces the wide format. \E is the source notation for
    // the escape character.
    dir.write("src",
              "cwtic|test entry,\n  am, colors#256, pairs#65536,\n"
              "  kf1=\\E[1X, kf2=\\E[2X, kf3=\\E[3X,\n"
              "  acsc=``aaqqxx, smacs=\\E(0, rmacs=\\E(B, enacs=\\E)0,\n");
    const std::string cmd =
        "tic -x -o '" + dir.file("out") + "' '" + dir.file("src") + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const auto path = findTerminfoFile("cwtic", {dir.file("out")});
    ASSERT_TRUE(path.has_value());
    // read takes a path relative to the temporary directory, so the directory and the slash after
    // it are cut off.
    const std::string bytes = dir.read(path->substr(dir.path().size() + 1));
    const auto keys =
        parseTerminfoEntry({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
    ASSERT_TRUE(keys.has_value());
    EXPECT_EQ(keys->kf1, "\x1b[1X");
    EXPECT_EQ(keys->kf2, "\x1b[2X");
    EXPECT_EQ(keys->kf3, "\x1b[3X");
    const auto lines =
        parseLineDrawingStrings({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
    ASSERT_TRUE(lines.has_value());
    EXPECT_EQ(lines->acsc, "``aaqqxx");
    EXPECT_EQ(lines->smacs, "\x1b(0");
    EXPECT_EQ(lines->rmacs, "\x1b(B");
    EXPECT_EQ(lines->enacs, "\x1b)0");
}

TEST(Terminfo, ReadsTheLineDrawingStrings) {
    for (const bool extended : {false, true}) {
        EntryLayout layout;
        layout.extendedNumbers = extended;
        // Must exceed 155, the index of enacs, the highest one used here.
        layout.strCount = 160;
        layout.strings = {{SMACS, "\x0e"},
                          {RMACS, "\x0f"},
                          {ACSC, "``aaqqxx"},
                          {ENACS, "\x1b(B\x1b)0"},
                          {KF1, "\x1bOP"}};
        const auto lines = parseLineDrawingStrings(buildEntry(layout));
        ASSERT_TRUE(lines.has_value()) << extended;
        EXPECT_EQ(lines->smacs, "\x0e");
        EXPECT_EQ(lines->rmacs, "\x0f");
        EXPECT_EQ(lines->acsc, "``aaqqxx");
        EXPECT_EQ(lines->enacs, "\x1b(B\x1b)0");
        // The same bytes serve both parsers, and the key must be found among the line-drawing
        // strings.
        EXPECT_EQ(parseTerminfoEntry(buildEntry(layout))->kf1, "\x1bOP");
    }
    // A string section that ends before acsc: the switches, but no pairs.
    EntryLayout shortLayout;
    // The default 70 strings cover indexes 25 and 38 but not 146 or 155.
    shortLayout.strings = {{SMACS, "\x1b(0"}, {RMACS, "\x1b(B"}};
    const auto lines = parseLineDrawingStrings(buildEntry(shortLayout));
    ASSERT_TRUE(lines.has_value());
    EXPECT_EQ(lines->smacs, "\x1b(0");
    EXPECT_EQ(lines->acsc, "");
    EXPECT_EQ(lines->enacs, "");

    std::vector<uint8_t> broken = buildEntry(shortLayout);
    broken[0] = 0;
    EXPECT_FALSE(parseLineDrawingStrings(broken).has_value());
}

TEST(Terminfo, SystemLineDrawingWhenInstalled) {
    struct Case {
        const char* term;
        const char* smacs;
        const char* rmacs;
        const char* enacs;
    };
    const std::vector<Case> cases = {
        {"xterm", "\x1b(0", "\x1b(B", ""},
        {"screen", "\x0e", "\x0f", "\x1b(B\x1b)0"},
        {"vt100", "\x0e", "\x0f", "\x1b(B\x1b)0"},
    };
    int found = 0;
    for (const Case& c : cases) {
        if (!findTerminfoFile(c.term, {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"}))
            continue;
        ++found;
        ScopedVar term("TERM", c.term);
        ScopedVar terminfo("TERMINFO", "/nonexistent");
        const auto lines = loadLineDrawingStrings();
        ASSERT_TRUE(lines.has_value()) << c.term;
        // vt100's padding ($<2>) may follow; the start is what matters.
        EXPECT_EQ(lines->smacs.rfind(c.smacs, 0), 0u) << c.term;
        // rfind with position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(lines->rmacs.rfind(c.rmacs, 0), 0u) << c.term;
        EXPECT_EQ(lines->enacs, c.enacs) << c.term;
        // acsc is a list of pairs, a line-drawing letter and the character to send for it; here
        // the two are equal.
        EXPECT_NE(lines->acsc.find("jjkkllmmnn"), std::string::npos) << c.term;
        EXPECT_NE(lines->acsc.find("qqrrssttuuvvwwxx"), std::string::npos) << c.term;
    }
    if (found == 0)
        GTEST_SKIP() << "no system terminfo entries installed";
}

// Unlike the key loader, this one returns an optional, so a missing entry can be told from one
// without the strings.
TEST(Terminfo, NoEntryNoLineDrawingStrings) {
    ScopedVar terminfo("TERMINFO", "/nonexistent");
    ScopedVar term("TERM", "cw-no-such-terminal");
    EXPECT_FALSE(loadLineDrawingStrings().has_value());
}

// A FIFO at the entry's name would hold the program up before it drew
// anything; it counts as no entry.
TEST(Terminfo, FifoAtTheEntrysNameIsNoEntry) {
    testsupport::TempDir dir;
    dir.makeDir("c");
    ASSERT_EQ(mkfifo(dir.file("c/cw-fifo-term").c_str(), 0600), 0);
    ScopedVar terminfo("TERMINFO", dir.path());
    ScopedVar term("TERM", "cw-fifo-term");
    // Both loaders are called in this process, so a read that waited on the FIFO would stop the
    // test run here.
    EXPECT_TRUE(loadFunctionKeyStrings().kf1.empty());
    EXPECT_FALSE(loadLineDrawingStrings().has_value());
}

}  // namespace
