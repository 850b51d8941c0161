#include "screens/run_alerts.h"

#include <cstdio>

#include "platform/console.h"
#include "platform/runtime.h"
#include "screens/alert.h"
#include "winkit/colors.h"
#include "winkit/screen_window.h"

namespace {

constexpr int MISSING_REPLACEMENT_PAUSE_MS = 4000;
constexpr int INVALID_WORD_PAUSE_MS = 4000;
constexpr int NUL_BYTE_LINE_PAUSE_MS = INVALID_WORD_PAUSE_MS;
constexpr int OPEN_ERROR_PAUSE_MS = 3500;

}  // namespace

void showRuleFileUnopened(const std::string& ruleFilePath) {
    showAlertBox();
    platform::conTextColor(WHITE);
    CenterLine("\nUNABLE TO OPEN CONFIG FILE\n\n");
    platform::conTextColor(YELLOW);
    CenterLine(ruleFilePath.c_str());
    playToneCue(1);
}

void showMissingReplacement(const char* searchText) {
    showAlertBox();
    platform::conTextColor(WHITE);
    CenterLine("\nYou Did Not Tell Me What To\n");
    CenterLine("Change This Entry To\n");
    platform::conTextColor(YELLOW);
    CenterLine(searchText);
    platform::waitMs(MISSING_REPLACEMENT_PAUSE_MS);
}

void showInvalidWord(const char* word, std::span<const std::string> validWordLines) {
    showAlertBox();
    playToneCue(3);
    platform::conTextColor(WHITE);
    CenterLine("Error! Invalid Variable\n");
    platform::conTextColor(LIGHT_CYAN);
    CenterLine(word);
    platform::conTextColor(YELLOW);
    for (const std::string& line : validWordLines)
        CenterLine(line.c_str());
    CenterLine("Are The Valid Variables");
    platform::waitMs(INVALID_WORD_PAUSE_MS);
}

// In the form of the invalid word's alert: the same cue, colours and pause.
void showInvalidCount(const char* countText, const char* word, unsigned most) {
    char needs[48];
    std::snprintf(needs, sizeof needs, "\n\n%s Needs A Count\n", word);
    char range[32];
    std::snprintf(range, sizeof range, "From 0 To %u", most);
    showAlertBox();
    playToneCue(3);
    platform::conTextColor(WHITE);
    CenterLine("Error! Invalid Count\n");
    platform::conTextColor(LIGHT_CYAN);
    CenterLine(countText);
    platform::conTextColor(YELLOW);
    CenterLine(needs);
    CenterLine(range);
    platform::waitMs(INVALID_WORD_PAUSE_MS);
}

// As an invalid word is shown: the same cue, colours and pause.
void showNulByteLine(int line, bool wholeBlock) {
    char lineText[48];
    // Fits: 15 characters of text, at most 11 for a 32-bit int and the terminator make 27 of the
    // 48 bytes.
    std::snprintf(lineText, sizeof lineText, "Rule File Line %d", line);
    showAlertBox();
    playToneCue(3);
    platform::conTextColor(WHITE);
    CenterLine("Error! Invalid Rule Line\n");
    platform::conTextColor(LIGHT_CYAN);
    CenterLine(lineText);
    platform::conTextColor(YELLOW);
    CenterLine("\n\nHolds A NUL Byte\n");
    CenterLine(wholeBlock ? "Its Block Is Passed Over" : "Its Rule Is Passed Over");
    platform::waitMs(NUL_BYTE_LINE_PAUSE_MS);
}

void showAreaOpenError(const std::string& headerPath) {
    showAlertBox();
    playToneCue(3);
    platform::conTextColor(YELLOW);
    CenterLine("\n\nError Opening\n");
    platform::conTextColor(WHITE);
    CenterLine(headerPath.c_str());
    platform::waitMs(OPEN_ERROR_PAUSE_MS);
}

void showAmbiguousAreaName(const std::string& headerPath, const std::string& first,
                           const std::string& second) {
    showAlertBox();
    playToneCue(3);
    platform::conTextColor(YELLOW);
    CenterLine("\nError Opening\n");
    platform::conTextColor(WHITE);
    CenterLine((headerPath + "\n").c_str());
    platform::conTextColor(YELLOW);
    CenterLine("Ambiguous Name: Both Exist\n");
    platform::conTextColor(WHITE);
    CenterLine((first + "\n").c_str());
    CenterLine(second.c_str());
    platform::waitMs(OPEN_ERROR_PAUSE_MS);
}

void showHeaderError(const char* firstLine, const std::string& headerPath) {
    showAlertBox();
    playToneCue(1);
    // Drawn in the colour showAlertBox leaves; it must end in a line feed, or centring the path
    // clears its row.
    CenterLine(firstLine);
    platform::conTextColor(WHITE);
    CenterLine(headerPath.c_str());
}

void showJournalUnwritable(const std::string& journalName) {
    showAlertBox();
    playToneCue(3);
    platform::conTextColor(YELLOW);
    CenterLine("\nThe Run's Journal Cannot Be Written\n");
    platform::conTextColor(WHITE);
    CenterLine((journalName + "\n").c_str());
    platform::conTextColor(YELLOW);
    CenterLine("\nNothing More Is Changed:\n");
    CenterLine("The Run Goes On As A Dry Run");
    platform::waitMs(OPEN_ERROR_PAUSE_MS);
}
