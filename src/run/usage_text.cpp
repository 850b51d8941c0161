/*
 * Holds the version text and builds the help text. The help is joined from three parts on each
 * call: a fixed head with the usage and switches, a middle on the rule words, and a fixed tail
 * with the environment, files, keys and exit codes. Only the middle is computed, from the word
 * lists and the count limit of the rule code, and its lists are broken to the help's width by
 * wrapped(). The fixed parts are printed just as they are typed, so their line breaks and facts
 * have to be kept right by hand.
 */
#include "run/usage_text.h"

#include <cstddef>
#include <string>

#include "msgbase/rule_words.h"

// The GNU form: the program's name and version on the first line, which
// scripts read, then who holds it.
const char* const VERSION_TEXT =
    "cullward 3.1\n"
    "CULLWARD 3.1 for Linux, message-base maintenance for a DOS BBS\n"
    "Copyright (C) 2026 the CULLWARD 3.1 for Linux developers.\n"
    "No licence has been chosen yet; ask the maintainers before passing it on.\n";

namespace {

// One long literal made of adjacent strings, so each piece needs its own "\n" and no comma may
// slip in between. The last piece is an empty line that sets off the rule words joined on after
// it. Nothing here is drawn from the switch parser: a switch added or changed there has to be
// changed here too.
const char* const USAGE_HEAD =
    "CULLWARD 3.1 - deletes, marks bagged or rewrites BBS messages by rules\n"
    "\n"
    "Usage: cullward [/LOG] [/C:rulefile] [/G:areadir] [/MB] [/NOMETER] [/DRY]\n"
    "                [--report=FILE] [--no-journal] [--keep-runs=DAYS]\n"
    "       cullward --check [/C:rulefile] [/G:areadir]\n"
    "       cullward --undo[=N] [--dry-run] [/LOG]\n"
    "       cullward --list-runs\n"
    "       cullward --help | --version\n"
    "\n"
    "Switches (\"-\" works for \"/\", any case; a longer word that begins with a\n"
    "switch counts as that switch, /CHECK aside; a word one slip from a switch\n"
    "(/DYR, /LGO) or a long option written as one (/MARKBAGGED) is refused before\n"
    "anything is opened (exit 64); other words are ignored, each named on stderr\n"
    "and on the screen):\n"
    "  /LOG        --log             append this run to the activity log\n"
    "  /C:file     --config=file     read the rules from file (used as typed)\n"
    "  /G:file     --areas=file      read the area directory for GLOBAL blocks\n"
    "  /MB         --mark-bagged     mark picked messages bagged, not deleted\n"
    "  /NOMETER    --no-meter        do not draw the progress meter\n"
    "  /DRY        --dry-run         pick, show and log as usual, change nothing\n"
    "  /CHECK      --check           check the rule file (and the area directory\n"
    "              for GLOBAL blocks) as a run reads them; print FILE:LINE: error:\n"
    "              and FILE:LINE: warning: lines and a summary, change nothing,\n"
    "              exit 0, or 4 on errors\n"
    "              --report=FILE     write every message acted on (or, with /DRY,\n"
    "              that would be) to FILE as CSV, FILE replaced at the run's end\n"
    "              --undo[=N]        put back what the newest run not undone (or\n"
    "              run N) changed, from its journal; what the host changed since\n"
    "              is left and named; with --dry-run, list it, change nothing\n"
    "              --no-journal      keep no journal of this run: it cannot be\n"
    "              undone (said on stderr)\n"
    "              --keep-runs=DAYS  remove kept journals older than DAYS (30; 0:\n"
    "              all earlier ones) when a run that may write starts\n"
    "              --list-runs       print the kept runs, newest first, one line\n"
    "              each (see the README), change nothing\n"
    "  /? /H /HELP --help            print this text and exit\n"
    "  /VERSION    --version         print the version and exit\n"
    "Long options take any case or an unambiguous prefix (--dry); FILE may also\n"
    "follow as the next word (--config FILE). Any other word that begins with\n"
    "\"--\" is refused before anything is opened (exit 64).\n"
    "\n";

// Backslashes are doubled because these are C++ strings; "TOLVANE\\UNDO\\" prints with single
// ones. The exit codes are typed as plain numbers, not taken from exit_codes.h, so the two must be
// changed together.
const char* const USAGE_TAIL =
    "Environment:\n"
    "  GTPATH             the BBS root directory, e.g. C:\\BBS (required)\n"
    "  CULLWARD_DRIVE_X   the Linux directory that stands for DOS drive X:, e.g.\n"
    "                     CULLWARD_DRIVE_C=/srv/dos/c makes C:\\BBS /srv/dos/c/BBS\n"
    "\n"
    "Files, under the BBS root:\n"
    "  TOLVANE\\CULLWARD.CNF  the rule file\n"
    "  TOLVANE\\CULLWARD.LOG  the activity log (with /LOG)\n"
    "  GTMDIR.BBS            the area directory read for GLOBAL blocks, through\n"
    "  TOLVANE\\$$CW$$.$$$    its working copy, deleted at exit\n"
    "  TOLVANE\\UNDO\\         the journal of each run that may write\n"
    "  TOLVANE\\CULLWARD.LCK  held while a run, an undo or a listing works\n"
    "\n"
    "Keys: F1 skip the current search, F2 skip the current area,\n"
    "      F3 or Ctrl-C end the run.\n"
    "\n"
    "Exit codes:\n"
    "  0  normal end, or ended by the user\n"
    "  1  GTPATH is not set\n"
    "  2  the rule file cannot be opened\n"
    "  3  out of memory\n"
    "  4  --check found errors\n"
    "  5  incomplete: the system did not let the run do all it was asked (a\n"
    "     header or text file it could not open, read or write, a full disk, a\n"
    "     rule block's area that is not there); the run went on past it; an\n"
    "     undo that left what the host changed since\n"
    "  64 an option refused (a long option, or a mistyped switch)\n"
    "  73 the --report FILE cannot be created, or could not be written; or the\n"
    "     run's journal could not be made or written (the run changed nothing\n"
    "     more and went on as a dry run)\n"
    "  74 this help or the version could not be written\n"
    "  75 another run, undo or listing holds the BBS root (TOLVANE\\CULLWARD.LCK);\n"
    "     nothing was changed\n"
    "  129 stopped by SIGHUP; 143 stopped by SIGTERM\n";

// Counts the characters before the newline; a line of exactly 79 is still allowed.
constexpr std::size_t HELP_WIDTH = 79;

// The list after its label, broken before a word that would pass the width,
// the lines after the first indented under the list's start.
std::string wrapped(const std::string& label, const std::string& list) {
    // Has the label's length, so it also serves as a test: while line is no longer than indent, no
    // word has been put on it yet.
    const std::string indent(label.size(), ' ');
    std::string text;
    std::string line = label;
    std::size_t start = 0;
    while (start < list.size()) {
        std::size_t end = list.find(' ', start);
        if (end == std::string::npos)
            end = list.size();
        const std::string word = list.substr(start, end - start);
        // The 1 is the space before the word. On a line of 70, a word of 8 makes 79 and stays,
        // while one of 9 makes 80 and starts a new line. The first test lets a word too long for
        // any line stand alone, rather than leaving a bare label or indent above it.
        if (line.size() > indent.size() && line.size() + 1 + word.size() > HELP_WIDTH) {
            text += line + "\n";
            line = indent + word;
        } else {
            // The first word takes no space in front, since the label or indent already ends where
            // the list begins.
            line += (line.size() > indent.size() ? " " : "") + word;
        }
        // Steps over the space. Commas stay with the word before them, so "A, B" is cut into "A,"
        // and "B" and no line begins with a comma.
        start = end + 1;
    }
    // The line in progress is added only here, as the loop stores a line just when the next one
    // begins. An empty list gives the label alone.
    return text + line + "\n";
}

// From the word table, so the help names every word a rule may use.
std::string ruleWordsText() {
    // The word that takes a count is asked for by function, and the top of its range below comes
    // from KEEP_LAST_MOST, so this sentence follows the rule code when either changes.
    const std::string counted = countWord();
    return "Rule words (a rule's word line: a location word, then a criteria word):\n" +
           wrapped("  location  ", validLocationWords(", ")) +
           wrapped("  criteria  ", validCriteriaWords(", ")) +
           "  CHANGE_TO is followed by one space and the new text; " + counted +
           " by a count N\n"
           "  (0 to " +
           std::to_string(KEEP_LAST_MOST) +
           "): of the messages it picks in an area, the N with the highest\n"
           "  numbers stay and the others are acted on.\n"
           "\n";
}

}  // namespace

std::string usageText() {
    // The middle part is a std::string, which is what lets + join the two plain character pointers
    // around it.
    return USAGE_HEAD + ruleWordsText() + USAGE_TAIL;
}
