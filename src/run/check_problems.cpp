/*
 * Prints one line for each problem a check reports and keeps the counts its closing summary is
 * made from. Errors, warnings and notes share one printer, but a note is not counted, so a run
 * with notes alone still sums up as having no problems.
 */
#include "run/check_problems.h"

#include "platform/files.h"
#include "platform/shown_text.h"

using platform::shownText;

namespace {

// 1 gives "1 error"; 0 and 2 take the "s".
std::string counted(int n, const char* word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

}  // namespace

std::string checkedFileName(const std::string& dosName) {
    // A name that does not resolve is shown as it was given, so the line still tells which file is
    // meant.
    const std::string host = platform::resolveDosName(dosName);
    return host.empty() ? dosName : host;
}

void CheckProblems::error(const std::string& dosFile, int line, const std::string& what) {
    say(dosFile, line, "error", what);
    ++errors_;
}

void CheckProblems::warning(const std::string& dosFile, int line, const std::string& what) {
    say(dosFile, line, "warning", what);
    ++warnings_;
}

void CheckProblems::note(const std::string& dosFile, int line, const std::string& what) {
    say(dosFile, line, "note", what);
}

// Names and words come from files the sysop edits: their control bytes are
// shown as '?', so a line never turns into two.
void CheckProblems::say(const std::string& dosFile, int line, const char* kind,
                        const std::string& what) {
    std::fprintf(out_, "%s:%d: %s: %s\n", shownText(checkedFileName(dosFile)).c_str(), line, kind,
                 shownText(what).c_str());
}

std::string CheckProblems::summary() const {
    if (errors_ == 0 && warnings_ == 0)
        return "no problems found";
    if (warnings_ == 0)
        return counted(errors_, "error") + " found";
    if (errors_ == 0)
        return counted(warnings_, "warning") + " found";
    // Reached only when both counts are above zero: "2 errors and 1 warning found".
    return counted(errors_, "error") + " and " + counted(warnings_, "warning") + " found";
}
