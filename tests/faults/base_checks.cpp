/*
 * Compares a message area on disk with the messages it was built from, allowing deletion as the
 * only change. deletedRecords reads the header file and works out which messages are marked; that
 * vector then drives expectedTextFile and expectTextFiles, which rebuild what the text files must
 * hold and compare byte by byte. The other functions produce a large test area, look for
 * leftovers, read the log and give the exit code and wording expected after a signal.
 */
#include "faults/base_checks.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

namespace faults {

using e2e::BbsFixture;
using e2e::FixtureMessage;

namespace {

constexpr std::size_t RECORD_BYTES = 128;
constexpr std::size_t MESSAGES_PER_FILE = 10;

// File names count from one: index 0 is 00001.MES.
std::string textFileName(std::size_t fileIndex) {
    char name[32];
    std::snprintf(name, sizeof name, "%05zu.MES", fileIndex + 1);
    return name;
}

// The length test comes first because the subtraction would wrap round for a shorter text.
bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

// Rebuilds each header as it was written and accepts two forms: unchanged, or with only the first
// byte set to 1. Anything else is a test failure and counts as not deleted.
std::vector<bool> deletedRecords(const BbsFixture& bbs, const std::string& area,
                                 const std::vector<FixtureMessage>& messages) {
    const std::string ctl = bbs.read(area + "/MESSAGE.CTL");
    std::vector<bool> deleted(messages.size(), false);
    EXPECT_EQ(ctl.size(), messages.size() * RECORD_BYTES) << "header file changed length";
    int reported = 0;
    // Stops at the last whole record, so a truncated file is reported by the size check and not
    // read past its end.
    for (std::size_t i = 0; i < messages.size() && (i + 1) * RECORD_BYTES <= ctl.size(); ++i) {
        const std::string record = ctl.substr(i * RECORD_BYTES, RECORD_BYTES);
        std::string original = e2e::headerBytes(static_cast<uint16_t>(i + 1), messages[i]);
        if (record == original)
            continue;
        original[0] = 1;
        if (record == original) {
            // Each damaged record is counted, but only the first five are described, which keeps
            // the output readable for a large area.
            deleted[i] = true;
        } else if (reported++ < 5) {
            ADD_FAILURE() << "record " << i + 1 << " is neither as written nor marked deleted";
        }
    }
    EXPECT_EQ(reported, 0) << "records damaged";
    return deleted;
}

// Gives the length of the unbroken run of deletions at the start; later ones do not count.
std::size_t leadingDeleted(const std::vector<bool>& deleted) {
    std::size_t n = 0;
    while (n < deleted.size() && deleted[n])
        ++n;
    return n;
}

// Joins the blocks of the messages that remain among the file's ten. Each keeps its old slot and
// number: message 12 is slot 1 of file index 1, whatever was deleted before it. No value means
// that no message is left and the file must not exist.
std::optional<std::string> expectedTextFile(const std::vector<FixtureMessage>& messages,
                                            const std::vector<bool>& deleted,
                                            std::size_t fileIndex) {
    std::string text;
    bool any = false;
    const std::size_t first = fileIndex * MESSAGES_PER_FILE;
    for (std::size_t i = first; i < first + MESSAGES_PER_FILE && i < messages.size(); ++i) {
        if (deleted[i])
            continue;
        any = true;
        text += BbsFixture::messageBlock(static_cast<unsigned>(i % MESSAGES_PER_FILE),
                                         static_cast<uint16_t>(i + 1), messages[i]);
    }
    if (!any)
        return std::nullopt;
    return text;
}

// deleted needs an entry for each message, as deletedRecords returns it.
void expectTextFiles(const BbsFixture& bbs, const std::string& area,
                     const std::vector<FixtureMessage>& messages,
                     const std::vector<bool>& deleted) {
    // Rounds up, so 23 messages make 3 files, the last with 3 messages.
    const std::size_t files = (messages.size() + MESSAGES_PER_FILE - 1) / MESSAGES_PER_FILE;
    int reported = 0;
    // Gives up after five bad files.
    for (std::size_t f = 0; f < files && reported < 5; ++f) {
        const std::string relative = area + "/GTMSGS/" + textFileName(f);
        const std::optional<std::string> expected = expectedTextFile(messages, deleted, f);
        if (!expected) {
            if (bbs.exists(relative)) {
                ADD_FAILURE() << relative << " should be gone: all its messages are deleted";
                ++reported;
            }
            continue;
        }
        if (!bbs.exists(relative)) {
            ADD_FAILURE() << relative << " is missing, with messages still present";
            ++reported;
            continue;
        }
        const std::string actual = bbs.read(relative);
        if (actual != *expected) {
            ADD_FAILURE() << relative << " is not its old content less the deleted blocks ("
                          << actual.size() << " bytes, expected " << expected->size() << ")";
            ++reported;
        }
    }
}

void expectNoTemporaryFiles(const BbsFixture& bbs, const std::string& area) {
    for (const std::string& dir : {"BBS/" + area + "/GTMSGS", std::string("BBS/TOLVANE")}) {
        // A directory that does not exist has nothing to list and is passed over.
        if (!bbs.dir.exists(dir))
            continue;
        for (const std::string& name : bbs.dir.list(dir))
            EXPECT_FALSE(endsWith(name, ".$$$")) << "temporary file left: " << dir << "/" << name;
    }
}

// A missing log reads as an empty one, so callers can search it either way.
std::string readLog(const BbsFixture& bbs) {
    return bbs.exists("TOLVANE/CULLWARD.LOG") ? bbs.read("TOLVANE/CULLWARD.LOG") : "";
}

// Counts matches that do not overlap: "aa" is found twice in "aaaa". The needle must not be empty,
// since the search moves on by its length.
std::size_t countOf(const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos;
         at = text.find(needle, at + needle.size()))
        ++n;
    return n;
}

// The lists have 4, 5 and 6 entries, so a combination comes back only after 60 messages. Subjects
// are numbered from one and stay unique.
std::vector<FixtureMessage> largeArea(std::size_t count) {
    static const char* const SENDERS[] = {"John Smith", "Mary Jones", "Ted Baker", "Sysop"};
    static const char* const RECEIVERS[] = {"All", "Sysop", "Bob Ray", "Jim Fox", "Ann Lee"};
    static const uint8_t STATUSES[] = {0x00, 0x01, 0x10, 0x11, 0x20, 0x21};
    std::vector<FixtureMessage> messages;
    messages.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        messages.push_back(
            {SENDERS[i % 4], RECEIVERS[i % 5], "Topic " + std::to_string(i + 1), STATUSES[i % 6]});
    }
    return messages;
}

// SIGTERM and SIGHUP give the shell's usual 128 plus the signal number, 143 and 129 on Linux;
// other signals count as an operator's abort, with code 0.
int stopExitCode(int signal) {
    return signal == SIGTERM || signal == SIGHUP ? 128 + signal : 0;
}

std::string stopOutcome(int signal) {
    if (signal == SIGTERM)
        return "stopped by SIGTERM";
    if (signal == SIGHUP)
        return "stopped by SIGHUP";
    return "aborted";
}

// Drops one closing newline first, so "a\nb\n" gives "b" and not an empty line.
std::string lastLine(const std::string& text) {
    std::string body = text;
    if (!body.empty() && body.back() == '\n')
        body.pop_back();
    const std::size_t start = body.rfind('\n');
    return start == std::string::npos ? body : body.substr(start + 1);
}

}  // namespace faults
