// The keys a run answers while it scans, in one table: the title bar's help
// The keys a run answers while it scans, in one table: the title bar's help
// line and the key check run control makes for the scan both read it. A new
// key is one more row; a second key for an action already named (as Ctrl-C
// is for F3) takes no label, so the help line stays within the title bar.
#pragma once

#include <cstddef>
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
    const char* helpLabel;  // what the help line says it does; null: not named there
    RunKeyJob action;
};

// The title bar's text row: the bar stands on columns 2 to 78, its frame
// included. The build stops on a key table whose help line is wider, so the
// window kit never cuts it.
inline constexpr std::size_t KEY_HELP_WIDTH = 75;

std::span<const RunKey> runKeys();

// The title bar's help line, in the kit's colour-code markup.
std::string keyHelpLine();

// The job of a key read now; nothing when it is none of the run's. A scan
// asks platform::keyWaiting() inline before every record, and for this only
// when a key waits.
std::optional<RunKeyJob> readRunKey();
