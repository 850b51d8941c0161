// The notes said at exit.
#include "platform/exit_notes.h"

#include <algorithm>
#include <vector>

namespace platform {
namespace {

// A run that deletes thousands of messages in a broken area would otherwise
// repeat one line thousands of times; past this many the rest are counted.
constexpr std::size_t MAX_NOTES = 100;

struct Notes {
    std::vector<std::string> lines;
    long dropped = 0;
    std::string closing;
};

Notes& notes() {
    static Notes all;
    return all;
}

}  // namespace

void addExitNote(std::string_view line) {
    Notes& n = notes();
    if (std::find(n.lines.begin(), n.lines.end(), line) != n.lines.end())
        return;
    if (n.lines.size() >= MAX_NOTES) {
        ++n.dropped;
        return;
    }
    n.lines.emplace_back(line);
}

std::string exitNotes() {
    const Notes& n = notes();
    std::string out;
    for (const std::string& line : n.lines)
        out += line + "\n";
    if (n.dropped > 0)
        out += "cullward: and " + std::to_string(n.dropped) + " more such notes\n";
    return out;
}

void setClosingNote(std::string_view line) {
    notes().closing = line;
}

std::string closingNote() {
    const std::string& line = notes().closing;
    return line.empty() ? std::string() : line + "\n";
}

void clearExitNotes() {
    notes() = Notes{};
}

}  // namespace platform
