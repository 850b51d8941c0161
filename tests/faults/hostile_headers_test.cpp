// Header fields are written by whoever posted the message: escape sequences,
// OSC strings (a window title), C1 bytes (0x9B is CSI and 0x9D OSC on an
// 8-bit terminal), a cursor report request, a full reset. On screen they must
// be the DOS glyphs of their bytes, and no byte the program sends may act on
// the terminal unless the display itself meant it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "e2e/tmux_harness.h"
#include "faults/base_checks.h"
#include "faults/program_process.h"
#include "platform/ansi_screen.h"
#include "support/expected_screen.h"

namespace {

using e2e::BbsFixture;
using e2e::CapturedScreen;
using e2e::FixtureMessage;

// Literals are split where a hex escape would swallow the next character.
const std::vector<FixtureMessage> HOSTILE = {
    {"\x1b[2J\x1b[HWiper", "\x1b]0;pwned\x07", "EVIL \x1b[?1049h\x1b[6n", 0x01},
    {"\x9b"
     "2J\x9b"
     "H\x1b"
     "c",
     "\x9d"
     "0;pwned2\x9c",
     "EVIL \x07\x07 bells", 0x01},
    {"\x80\x85\x8d\x8e\x8f\x90\x9a\x9f\x7f", "\x1bP+q\x1b\\", "EVIL \x1b]2;pwned3\x1b\\", 0x01},
};

// A rule with hostile search text of its own, still on the status panel when
// the run ends.
const std::string HOSTILE_SEARCH =
    "\x1b]0;pwned\x9b"
    "2J";
const std::string HOSTILE_SEARCH_SHOWN =
    "'\xe2\x86\x90]0;pwned\xc2\xa2"
    "2J'";

// The CP437 glyphs, as UTF-8, of the bytes above: 0x1B is an arrow, 0x9B a
// cent sign, 0x9D a yen sign, 0x9C a pound sign, 0x7F a house.
const std::string ESC_GLYPH = "\xe2\x86\x90";
const std::string BEL_GLYPH = "\xe2\x80\xa2";  // byte 7 in code page 437
const std::string CSI_GLYPH = "\xc2\xa2";
const std::string OSC_GLYPH = "\xc2\xa5";
const std::string ST_GLYPH = "\xc2\xa3";
const std::string ARROW = "\xe2\x95\x90\xe2\x96\xba";  // the report's double bar and pointer

std::string spaces(int n) {
    return std::string(static_cast<std::size_t>(n), ' ');
}

void writeHostileBase(BbsFixture& bbs, bool withAlertPause) {
    bbs.writeArea("EVIL", HOSTILE);
    std::vector<std::string> rules = {"C:\\BBS\\EVIL", "evil", "SUBJECT KILL_ALL", HOSTILE_SEARCH};
    // An invalid word holds the screen for its alert pause.
    rules.push_back(withAlertPause ? "BOGUS KILL_ALL" : "RECEIVER KILL_ALL");
    rules.push_back("END");
    bbs.writeRules(rules);
}

// Well-formed UTF-8 without any C1 code point (U+0080 to U+009F), which some
// terminals obey as controls even when it comes encoded.
std::string utf8Fault(const std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        std::size_t length = 1;
        char32_t code = c;
        if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            code = c & 0x07;
        } else if (c >= 0xE0) {
            length = 3;
            code = c & 0x0F;
        } else if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            code = c & 0x1F;
        } else if (c >= 0x80) {
            return "stray byte " + std::to_string(c) + " at " + std::to_string(i);
        }
        if (i + length > bytes.size())
            return "cut sequence at " + std::to_string(i);
        for (std::size_t k = 1; k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80)
                return "bad continuation at " + std::to_string(i + k);
            code = (code << 6) | (next & 0x3F);
        }
        if (code >= 0x80 && code <= 0x9F) {
            char name[16];
            std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(code));
            return std::string("C1 control ") + name + " at " + std::to_string(i);
        }
        i += length;
    }
    return "";
}

bool allDigits(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// The sequences the terminal display writes: line wrap and cursor on and
// off, SGR reset or reset plus colours (and blink, and on a terminal not in
// UTF-8 reverse video), home or a cursor move, and clear screen.
bool isDisplaySequence(const std::string& params, char final, bool narrow = false) {
    switch (final) {
        case 'l':
        case 'h':
            return params == "?7" || params == "?25";
        case 'J':
            return params == "2";
        case 'H': {
            const std::size_t semi = params.find(';');
            return params.empty() ||
                   (semi != std::string::npos && allDigits(params.substr(0, semi)) &&
                    allDigits(params.substr(semi + 1)));
        }
        case 'm': {
            if (params == "0")
                return true;
            std::stringstream in(params);
            std::string part;
            std::vector<std::string> parts;
            while (std::getline(in, part, ';'))
                parts.push_back(part);
            if (narrow && parts.size() >= 4 && parts.back() == "7")
                parts.pop_back();
            return (parts.size() == 3 || (parts.size() == 4 && parts[3] == "5")) &&
                   parts[0] == "0" && allDigits(parts[1]) && allDigits(parts[2]);
        }
        default:
            return false;
    }
}

// The first byte that is no text and starts none of the display's own
// sequences; empty when there is none. BEL is allowed: it is the display's
// tone cue where there is no speaker (the alert sounds one).
std::string terminalFault(const std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == 0x07)
            continue;
        if (c == 0x7F || (c < 0x20 && c != 0x1B))
            return "control byte " + std::to_string(c) + " at " + std::to_string(i);
        if (c != 0x1B)
            continue;
        if (i + 1 >= bytes.size() || bytes[i + 1] != '[')
            return "ESC not starting a CSI at " + std::to_string(i);
        std::size_t j = i + 2;
        while (j < bytes.size() && (std::isdigit(static_cast<unsigned char>(bytes[j])) ||
                                    bytes[j] == ';' || bytes[j] == '?'))
            ++j;
        if (j >= bytes.size() || !isDisplaySequence(bytes.substr(i + 2, j - i - 2), bytes[j]))
            return "foreign sequence " + std::to_string(i) + ": " +
                   bytes.substr(i + 1, std::min<std::size_t>(12, bytes.size() - i - 1));
        i = j;
    }
    return utf8Fault(bytes);
}

// The same for a terminal not in UTF-8: no byte of 0x80 or above at all, and
// besides the display's sequences only the switches into DEC special
// graphics and back (xterm's line-drawing strings).
std::string narrowTerminalFault(const std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x80)
            return "byte " + std::to_string(c) + " at " + std::to_string(i);
        if (c == 0x07)
            continue;
        if (c == 0x7F || (c < 0x20 && c != 0x1B))
            return "control byte " + std::to_string(c) + " at " + std::to_string(i);
        if (c != 0x1B)
            continue;
        if (bytes.compare(i, 3, "\x1b(0") == 0 || bytes.compare(i, 3, "\x1b(B") == 0) {
            i += 2;
            continue;
        }
        if (i + 1 >= bytes.size() || bytes[i + 1] != '[')
            return "ESC not starting a CSI at " + std::to_string(i);
        std::size_t j = i + 2;
        while (j < bytes.size() && (std::isdigit(static_cast<unsigned char>(bytes[j])) ||
                                    bytes[j] == ';' || bytes[j] == '?'))
            ++j;
        if (j >= bytes.size() || !isDisplaySequence(bytes.substr(i + 2, j - i - 2), bytes[j], true))
            return "foreign sequence at " + std::to_string(i);
        i = j;
    }
    return "";
}

void expectAllDeleted(const BbsFixture& bbs) {
    const std::vector<bool> deleted = faults::deletedRecords(bbs, "EVIL", HOSTILE);
    EXPECT_EQ(faults::leadingDeleted(deleted), HOSTILE.size());
    EXPECT_FALSE(bbs.exists("EVIL/GTMSGS/00001.MES"));
}

TEST(HostileHeaders, ShowAsGlyphsInARealTerminalAndLeaveItsTitleAlone) {
    if (!e2e::tmuxAvailable())
        GTEST_SKIP() << "tmux is not installed; terminal run skipped";
    BbsFixture bbs;
    writeHostileBase(bbs, true);
    const std::string command = "cd " + e2e::shellQuote(bbs.root()) + " && env " +
                                bbs.environment() + " " + CULLWARD_BINARY +
                                " 2>stderr.txt; echo $? > rc; exec sleep 120";
    e2e::TmuxSession session(command, "xterm-256color");
    ASSERT_TRUE(session.waitForText("Error! Invalid Variable")) << "no alert pause to look at";
    const CapturedScreen s = session.capture();

    // Nothing was cleared or moved: the title bar and the panel stand.
    EXPECT_EQ(s.text(expectedscreen::HELP_ROW, expectedscreen::keyHelpFirstColumn(),
                     expectedscreen::keyHelpLastColumn()),
              expectedscreen::keyHelpText());
    EXPECT_EQ(s.text(17, 31, 49), "Message - O - Meter");
    // Each line as the report writes it: every byte a glyph, a BEL too (•).
    EXPECT_EQ(s.text(20, 6, 65), " " + ESC_GLYPH + "[2J" + ESC_GLYPH + "[HWiper" + spaces(4) + " " +
                                     ARROW + " " + ESC_GLYPH + "]0;pwned" + BEL_GLYPH + spaces(6) +
                                     " EVIL " + ESC_GLYPH + "[?1049h" + ESC_GLYPH + "[6n" +
                                     spaces(5));
    EXPECT_EQ(s.text(21, 6, 65), " " + CSI_GLYPH + "2J" + CSI_GLYPH + "H" + ESC_GLYPH + "c" +
                                     spaces(9) + " " + ARROW + " " + OSC_GLYPH + "0;pwned2" +
                                     ST_GLYPH + spaces(6) + " EVIL " + BEL_GLYPH + BEL_GLYPH +
                                     " bells" + spaces(9));
    // 0x80-0x9F: Ç à ì Ä Å É Ü ƒ, then 0x7F: ⌂.
    EXPECT_EQ(s.text(22, 6, 65),
              " \xc3\x87\xc3\xa0\xc3\xac\xc3\x84\xc3\x85\xc3\x89\xc3\x9c"
              "\xc6\x92\xe2\x8c\x82" +
                  spaces(7) + " " + ARROW + " " + ESC_GLYPH + "P+q" + ESC_GLYPH + "\\" +
                  spaces(10) + " EVIL " + ESC_GLYPH + "]2;pwned3" + ESC_GLYPH + "\\" + spaces(5));
    EXPECT_EQ(s.attr(7, 20), 0x0C) << "the sender's colour, as for any sender";
    EXPECT_EQ(s.attr(27, 21), 0x0D);
    EXPECT_EQ(s.attr(44, 22), 0x0E);

    EXPECT_EQ(session.display("#{pane_title}").find("pwned"), std::string::npos);
    EXPECT_EQ(session.display("#{window_name}").find("pwned"), std::string::npos);
    EXPECT_EQ(session.display("#{alternate_on}"), "0");

    ASSERT_TRUE(session.waitForText("Thank You For Using"));
    EXPECT_TRUE(session.capture().contains("Searching For:   " + HOSTILE_SEARCH_SHOWN));
    EXPECT_EQ(session.display("#{pane_title}").find("pwned"), std::string::npos);
    int rc = -1;
    faults::pollUntil(
        [&] {
            std::ifstream in(bbs.root() + "/rc");
            return static_cast<bool>(in >> rc);
        },
        15000, 5000);
    EXPECT_EQ(rc, 0);
    expectAllDeleted(bbs);
}

TEST(HostileHeaders, HeadlessScreenHoldsNoControlByte) {
    BbsFixture bbs;
    writeHostileBase(bbs, false);
    const faults::HeadlessRun run = faults::runHeadless(bbs, {});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find(HOSTILE_SEARCH_SHOWN), std::string::npos) << run.out;
    for (std::size_t i = 0; i < run.out.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(run.out[i]);
        ASSERT_TRUE(c == '\n' || (c >= 0x20 && c != 0x7F)) << "byte " << int(c) << " at " << i;
    }
    EXPECT_EQ(utf8Fault(run.out), "");
    expectAllDeleted(bbs);
}

// A pseudo-terminal of 80x25, its master side read to the end.
struct PseudoTerminal {
    PseudoTerminal() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
            return;
        fcntl(master, F_SETFD, FD_CLOEXEC);
        winsize size{};
        size.ws_col = 80;
        size.ws_row = 25;
        ioctl(master, TIOCSWINSZ, &size);
        slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    ~PseudoTerminal() {
        closeSlave();
        if (master >= 0)
            close(master);
    }
    void closeSlave() {
        if (slave >= 0)
            close(slave);
        slave = -1;
    }
    int master = -1;
    int slave = -1;
};

TEST(HostileHeaders, TerminalGetsOnlyTheDisplaysOwnSequences) {
    BbsFixture bbs;
    // The pause makes sure the report lines are drawn, not only the last
    // screen of a run too quick to be shown as it goes.
    writeHostileBase(bbs, true);
    PseudoTerminal pty;
    if (pty.slave < 0)
        GTEST_SKIP() << "no pseudo-terminal can be opened here";
    const faults::Launch launch{
        {}, faults::programEnvironment(bbs, "xterm-256color"), bbs.root(), -1, -1, pty.slave};
    const pid_t pid = faults::launchProgram(launch);
    pty.closeSlave();
    ASSERT_GT(pid, 0);
    const std::string bytes = faults::readUntilEnd(pty.master, 30000);
    EXPECT_EQ(faults::exitCodeOf(faults::waitForExit(pid, 30000)), 0);

    EXPECT_NE(bytes.find(ESC_GLYPH + "[2J" + ESC_GLYPH + "[HWiper"), std::string::npos)
        << "the report line never reached the terminal";
    EXPECT_EQ(terminalFault(bytes), "");
    expectAllDeleted(bbs);
}

// On an 8-bit terminal 0x9A in a header would be DECID and 0x9B a CSI: with
// LANG=C every header byte comes out as an ASCII stand-in, the frames from
// DEC special graphics, and nothing at 0x80 or above is written.
TEST(HostileHeaders, EightBitTerminalGetsNoByteAbove7F) {
    BbsFixture bbs;
    writeHostileBase(bbs, true);
    PseudoTerminal pty;
    if (pty.slave < 0)
        GTEST_SKIP() << "no pseudo-terminal can be opened here";
    const faults::Launch launch{
        {}, faults::programEnvironment(bbs, "xterm-256color", "C"), bbs.root(), -1, -1, pty.slave};
    const pid_t pid = faults::launchProgram(launch);
    pty.closeSlave();
    ASSERT_GT(pid, 0);
    const std::string bytes = faults::readUntilEnd(pty.master, 30000);
    EXPECT_EQ(faults::exitCodeOf(faults::waitForExit(pid, 30000)), 0);

    EXPECT_EQ(narrowTerminalFault(bytes), "");
    // Sender, receiver and subject of the three hostile headers, as drawn.
    EXPECT_NE(bytes.find("<[2J<[HWiper"), std::string::npos);
    EXPECT_NE(bytes.find("c2Jc"
                         "H<c"),
              std::string::npos)
        << "0x9B as a cent sign's stand-in";
    EXPECT_NE(bytes.find("CaiAAEUf^"), std::string::npos);
    EXPECT_NE(bytes.find("EVIL ** bells"), std::string::npos);

    ansitest::Screen screen(80, 25);
    screen.narrow = true;
    screen.feed(bytes);
    EXPECT_TRUE(screen.errors.empty()) << screen.errors.front();
    EXPECT_EQ(screen.bytesAbove7F, 0);
    // The farewell box over the status panel, single-framed.
    EXPECT_EQ(screen.at(25, 17).ch, U'┌');
    EXPECT_EQ(screen.at(26, 17).ch, U'─');
    EXPECT_NE(screen.rowText(18).find("Thank You For Using"), std::string::npos);
    EXPECT_TRUE(screen.cursorVisible);
    expectAllDeleted(bbs);
}

}  // namespace
