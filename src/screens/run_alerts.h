// The alerts a run shows about its rule file and its areas, each in the
// alert box with its cue and, where the run goes on by itself, its pause.
#pragma once

#include <span>
#include <string>

// "UNABLE TO OPEN CONFIG FILE" and the path; no pause, the run then ends.
void showRuleFileUnopened(const std::string& ruleFilePath);
// A CHANGE_TO with nothing to change to.
void showMissingReplacement(const char* searchText);
// A location or criteria word that is none of the valid ones.
void showInvalidWord(const char* word, std::span<const std::string> validWordLines);
// A word that takes a count (KEEP_LAST) followed by none: countText is the
// word after it as written ("" when there is none), word the one that needs
// it, most the largest count it takes.
void showInvalidCount(const char* countText, const char* word, unsigned most);
// A rule-file line (numbered from 1) that holds a NUL byte: its rule, or for
// a header line its whole block, is passed over.
void showNulByteLine(int line, bool wholeBlock);
// An area whose header file cannot be opened.
void showAreaOpenError(const std::string& headerPath);
// An area whose header file's name reads as two different files, by the
// names (code page 437) under which each was found.
void showAmbiguousAreaName(const std::string& headerPath, const std::string& first,
                           const std::string& second);
// A header file that could not be positioned or written, or that the host
// replaced under the scan: the first line says which.
void showHeaderError(const char* firstLine, const std::string& headerPath);
// The run's journal that cannot be made or written: the run changes nothing
// more and goes on as a dry run.
void showJournalUnwritable(const std::string& journalName);
