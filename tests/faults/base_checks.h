// What a message base must look like after a run that deleted some of the
// fixture's messages, however the run ended: every header record whole, every
// message-text file exactly the fixture's blocks of the messages still
// present, and no temporary file left behind.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "e2e/bbs_fixture.h"

namespace faults {

// The header file of the area, record by record: each must be the fixture's
// record or that record with byte 0 set to 1 (deleted). Returns which were
// deleted; a record that is neither adds a failure and counts as not deleted.
std::vector<bool> deletedRecords(const e2e::BbsFixture& bbs, const std::string& area,
                                 const std::vector<e2e::FixtureMessage>& messages);

// How many records from the first on are deleted.
std::size_t leadingDeleted(const std::vector<bool>& deleted);

// The message-text file fileIndex (0 for 00001.MES) once the flagged
// messages' blocks are cut out; nothing when no block is left (the purge
// then removes the file).
std::optional<std::string> expectedTextFile(const std::vector<e2e::FixtureMessage>& messages,
                                            const std::vector<bool>& deleted,
                                            std::size_t fileIndex);

// Every message-text file of the area against expectedTextFile.
void expectTextFiles(const e2e::BbsFixture& bbs, const std::string& area,
                     const std::vector<e2e::FixtureMessage>& messages,
                     const std::vector<bool>& deleted);

// No "*.$$$" in the area's GTMSGS nor in TOLVANE.
void expectNoTemporaryFiles(const e2e::BbsFixture& bbs, const std::string& area);

// The activity log, or empty when there is none.
std::string readLog(const e2e::BbsFixture& bbs);

// How many times needle occurs in text.
std::size_t countOf(const std::string& text, const std::string& needle);

// The exit code of a run stopped by the signal: 128 + the signal for SIGTERM
// and SIGHUP, 0 for SIGINT (a user abort).
int stopExitCode(int signal);
// How the summary line names such a stop: "stopped by SIGTERM", "aborted".
std::string stopOutcome(int signal);
// The last line of a text, without its line end; "" when there is none.
std::string lastLine(const std::string& text);

// An area of count messages for long runs: varied senders, receivers,
// subjects ("Topic <n>") and status bytes.
std::vector<e2e::FixtureMessage> largeArea(std::size_t count);

}  // namespace faults
