// The keys a run answers while it scans, in one table: the title bar's help
// line and the key check run control makes for the scan both read it. A new
// key is one more row.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

// What a key asks of the run. Run control passes it on to the scan, which
// has a word of its own for it: the scan and the screens know nothing of
// each other.
enum class RunKeyJob {
    EndSearch,  // go on with the next rule
    LeaveArea,  // go on with the next area
    Abort,      // end the run as a user abort
};

struct RunKey {
    uint16_t code;          // as the key decoder gives it
    const char* keyWord;    // as the help line names the key
    const char* helpLabel;  // what the help line says it does
    RunKeyJob action;
};

std::span<const RunKey> runKeys();

// The title bar's help line, in the kit's colour-code markup.
std::string keyHelpLine();

// The job of a key read now; nothing when it is none of the run's. A scan
// asks platform::keyWaiting() inline before every record, and for this only
// when a key waits.
std::optional<RunKeyJob> readRunKey();
