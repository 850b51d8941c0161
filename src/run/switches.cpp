#include "run/switches.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "msgbase/keyword.h"
#include "platform/shown_text.h"
#include "run/usage_text.h"

using platform::shownText;

namespace {

// ---- DOS switches -------------------------------------------------------

enum class Effect {
    Logging,
    RuleFile,
    AreaDirectory,
    MarkBagged,
    NoMeter,
    DryRun,
    Check,
    Report,
    NoJournal,
    KeepRuns,
    ListRuns,
    Undo,
};

struct DosRow {
    const char* slashForm;
    const char* dashForm;  // null: the slash form only
    std::size_t comparedChars;
    Effect effect;
};

// Tried in this order; the first row that matches decides.
constexpr DosRow DOS_SWITCHES[] = {
    {"/LOG", "-LOG", 4, Effect::Logging},
    {"/C:", "-C:", 3, Effect::RuleFile},
    {"/G:", "-G:", 3, Effect::AreaDirectory},
    {"/MB", "-MB", 3, Effect::MarkBagged},
    {"/NOMETER", "-NOMETER", 8, Effect::NoMeter},
    {"/DRY", "-DRY", 4, Effect::DryRun},
    // Compared with its end, so only the word itself counts, in any case.
    {"/CHECK", "-CHECK", 8, Effect::Check},
};

// A number of days: decimal digits only, at most ten years' worth.
std::optional<int> daysOf(std::string_view value) {
    if (value.empty() || value.size() > 4)
        return std::nullopt;
    int days = 0;
    for (const char c : value) {
        if (c < '0' || c > '9')
            return std::nullopt;
        days = days * 10 + (c - '0');
    }
    if (days > 3660)
        return std::nullopt;
    return days;
}

// A run's number as --undo=N gives it: 1 to 99999999, the eight digits of
// its journal's name.
std::optional<uint32_t> runNumberOf(std::string_view value) {
    if (value.empty() || value.size() > 8)
        return std::nullopt;
    uint32_t run = 0;
    for (const char c : value) {
        if (c < '0' || c > '9')
            return std::nullopt;
        run = run * 10 + static_cast<uint32_t>(c - '0');
    }
    if (run == 0)
        return std::nullopt;
    return run;
}

// "/C:" alone (and "--config=" never gets here) leaves the path as it was.
void takePath(std::string_view value, std::string& path) {
    if (!value.empty())
        path = value;
}

void apply(Effect effect, std::string_view value, RunOptions& options) {
    switch (effect) {
        case Effect::Logging:
            options.logging = true;
            break;
        case Effect::RuleFile:
            takePath(value, options.ruleFilePath);
            break;
        case Effect::AreaDirectory:
            takePath(value, options.areaDirectoryPath);
            break;
        case Effect::MarkBagged:
            options.markBagged = true;
            break;
        case Effect::NoMeter:
            options.noMeter = true;
            break;
        case Effect::DryRun:
            options.dryRun = true;
            break;
        case Effect::Check:
            options.check = true;
            break;
        case Effect::Report:
            options.reportPath = value;
            break;
        case Effect::NoJournal:
            options.noJournal = true;
            break;
        case Effect::KeepRuns:
            // Read (and refused when it is no number of days) by the long
            // option's reader, which alone takes it.
            options.keepRunsDays = daysOf(value).value_or(options.keepRunsDays);
            break;
        case Effect::ListRuns:
            options.listRuns = true;
            break;
        case Effect::Undo:
            // Read (and refused when it is no run number) by the long
            // option's reader; "--undo" alone is the newest run not undone.
            options.undo = true;
            options.undoRun = runNumberOf(value).value_or(0);
            break;
    }
}

// Help and version count in these spellings only, in any case: "-hourly"
// or "/HELPME" is a word like any other.
bool isDosWordOf(const char* arg, std::initializer_list<const char*> words) {
    for (const char* word : words) {
        if (keywordMatches(arg, word, std::strlen(word) + 1))
            return true;
    }
    return false;
}

bool isDosHelpWord(const char* arg) {
    return isDosWordOf(arg, {"/?", "-?", "/H", "-H", "/HELP", "-HELP"});
}

bool isDosVersionWord(const char* arg) {
    return isDosWordOf(arg, {"/VERSION", "-VERSION"});
}

// The table's row that takes the word, if any.
const DosRow* dosRowFor(const char* arg) {
    for (const DosRow& row : DOS_SWITCHES) {
        if (keywordMatches(arg, row.slashForm, row.comparedChars) ||
            (row.dashForm != nullptr && keywordMatches(arg, row.dashForm, row.comparedChars)))
            return &row;
    }
    return nullptr;
}

void applyDosRow(const DosRow& row, const char* arg, RunOptions& options) {
    const std::size_t length = std::strlen(arg);
    apply(
        row.effect,
        length > row.comparedChars ? std::string_view(arg + row.comparedChars) : std::string_view(),
        options);
}

// ---- GNU long options ---------------------------------------------------

enum class LongKind { Switch, Help, Version };

struct LongRow {
    const char* name;  // lower case, without the leading "--"
    bool takesFile;
    LongKind kind;
    Effect effect;  // for LongKind::Switch
};

// In this order the possibilities of an ambiguous prefix are listed.
constexpr LongRow LONG_OPTIONS[] = {
    {"log", false, LongKind::Switch, Effect::Logging},
    {"mark-bagged", false, LongKind::Switch, Effect::MarkBagged},
    {"no-meter", false, LongKind::Switch, Effect::NoMeter},
    {"dry-run", false, LongKind::Switch, Effect::DryRun},
    {"config", true, LongKind::Switch, Effect::RuleFile},
    {"areas", true, LongKind::Switch, Effect::AreaDirectory},
    {"check", false, LongKind::Switch, Effect::Check},
    {"report", true, LongKind::Switch, Effect::Report},
    {"no-journal", false, LongKind::Switch, Effect::NoJournal},
    {"keep-runs", true, LongKind::Switch, Effect::KeepRuns},
    {"list-runs", false, LongKind::Switch, Effect::ListRuns},
    {"undo", false, LongKind::Switch, Effect::Undo},
    {"help", false, LongKind::Help, Effect::Check},
    {"version", false, LongKind::Version, Effect::Check},
};

bool sameLetters(char a, char b) {
    return platform::foldAsciiUpper(a) == platform::foldAsciiUpper(b);
}

// Whether typed (any case) is the start of name, or all of it.
bool beginsName(std::string_view typed, std::string_view name) {
    if (typed.size() > name.size())
        return false;
    for (std::size_t i = 0; i < typed.size(); ++i) {
        if (!sameLetters(typed[i], name[i]))
            return false;
    }
    return true;
}

// The rows the typed name stands for: the one it spells out whole, else every
// row it is a prefix of.
std::vector<const LongRow*> rowsFor(std::string_view typed) {
    std::vector<const LongRow*> rows;
    if (typed.empty())
        return rows;
    for (const LongRow& row : LONG_OPTIONS) {
        if (beginsName(typed, row.name) && typed.size() == std::strlen(row.name))
            return {&row};
        if (beginsName(typed, row.name))
            rows.push_back(&row);
    }
    return rows;
}

// The words getopt_long uses, under the program's own name whatever it was
// started as, so that scripts and their readers see one spelling.
std::string refusalLines(const std::string& firstLine) {
    return "cullward: " + firstLine + "\nTry 'cullward --help' for more information.\n";
}

std::string quotedOption(std::string_view name) {
    return "'--" + shownText(name) + "'";
}

class LongOptionReader {
  public:
    LongOptionReader(int argc, char** argv, RunOptions& options)
        : argc_(argc), argv_(argv), options_(options) {}

    // Reads argv[index], and the next argument when it is the option's FILE.
    SwitchesRead read(int& index, std::string& refusal) {
        const std::string_view arg = argv_[index];
        const std::size_t equals = arg.find('=');
        const std::string_view typed =
            arg.substr(2, equals == std::string_view::npos ? std::string_view::npos : equals - 2);
        const std::vector<const LongRow*> rows = rowsFor(typed);
        if (rows.empty()) {
            refusal = refusalLines("unrecognized option '" + shownText(arg) + "'");
            return SwitchesRead::Refused;
        }
        if (rows.size() > 1) {
            std::string line = "option '" + shownText(arg) + "' is ambiguous; possibilities:";
            for (const LongRow* row : rows) {
                line += ' ';
                line += quotedOption(row->name);
            }
            refusal = refusalLines(line);
            return SwitchesRead::Refused;
        }
        const LongRow& row = *rows.front();
        std::string_view value;
        if (row.takesFile) {
            if (equals != std::string_view::npos)
                value = arg.substr(equals + 1);
            else if (index + 1 < argc_)
                value = argv_[++index];
            // An empty FILE would quietly leave the default rule file or area
            // directory in place: a script whose variable came out empty must
            // not run the wrong rules for real.
            if (value.empty()) {
                refusal =
                    refusalLines("option " + quotedOption(row.name) + " requires an argument");
                return SwitchesRead::Refused;
            }
            if (row.effect == Effect::KeepRuns && !daysOf(value)) {
                refusal = refusalLines("invalid argument '" + shownText(value) + "' for " +
                                       quotedOption(row.name) + " (a number of days, 0 to 3660)");
                return SwitchesRead::Refused;
            }
        } else if (row.effect == Effect::Undo && equals != std::string_view::npos) {
            // Its run only after "=": a word after "--undo" is a word of its own.
            value = arg.substr(equals + 1);
            if (!runNumberOf(value)) {
                refusal = refusalLines("invalid argument '" + shownText(value) + "' for " +
                                       quotedOption(row.name) + " (a run number, 1 or more)");
                return SwitchesRead::Refused;
            }
        } else if (equals != std::string_view::npos) {
            refusal =
                refusalLines("option " + quotedOption(row.name) + " doesn't allow an argument");
            return SwitchesRead::Refused;
        }
        switch (row.kind) {
            case LongKind::Help:
                return SwitchesRead::Help;
            case LongKind::Version:
                return SwitchesRead::Version;
            case LongKind::Switch:
                apply(row.effect, value, options_);
                break;
        }
        return SwitchesRead::Run;
    }

  private:
    int argc_;
    char** argv_;
    RunOptions& options_;
};

bool isLongOption(const char* arg) {
    return arg[0] == '-' && arg[1] == '-';
}

// ---- Mistyped switches --------------------------------------------------

// The switches a mistyped word is measured against. Not the path switches,
// nor the help words: every word of one or two letters ("/Q", "-V", "/X:")
// lies one edit from "C:", "G:" or "H", and stored batch files hold such
// words, which have always been ignored.
constexpr std::string_view MEASURED_SWITCHES[] = {"LOG", "MB", "NOMETER", "DRY", "CHECK"};

bool sameWord(std::string_view a, std::string_view b) {
    return a.size() == b.size() && beginsName(a, b);
}

// Whether a becomes b (any case) by one edit: a letter dropped, added or
// changed, or two neighbours swapped.
bool oneEditApart(std::string_view a, std::string_view b) {
    if (a.size() < b.size())
        std::swap(a, b);
    if (a.size() - b.size() > 1)
        return false;
    std::size_t i = 0;
    while (i < b.size() && sameLetters(a[i], b[i]))
        ++i;
    if (a.size() != b.size())
        return sameWord(a.substr(i + 1), b.substr(i));  // a letter added at i
    if (i == a.size())
        return false;  // the same word: no edit at all
    if (sameWord(a.substr(i + 1), b.substr(i + 1)))
        return true;  // a letter changed at i
    return i + 1 < a.size() && sameLetters(a[i], b[i + 1]) && sameLetters(a[i + 1], b[i]) &&
           sameWord(a.substr(i + 2), b.substr(i + 2));
}

// A long option's name written after "/" or "-" instead of "--", with or
// without its hyphens ("/MARKBAGGED", "-no-meter"), and with anything after
// a "=" or ":" ("/CONFIG=RULES.CNF").
bool spellsLongName(std::string_view body, std::string_view name) {
    body = body.substr(0, body.find_first_of("=:"));
    std::string joined;
    for (char c : name) {
        if (c != '-')
            joined += c;
    }
    return sameWord(body, name) || sameWord(body, joined);
}

// The switch that does what the long option does, spelt with the word's own
// leading character; the long option itself where no switch does it.
std::string switchOf(const LongRow& row, char lead) {
    for (const DosRow& dos : DOS_SWITCHES) {
        if (dos.effect == row.effect)
            return lead + std::string(dos.slashForm + 1);
    }
    return "--" + std::string(row.name);
}

// The switches a word that no row takes was most likely meant to be, in the
// order they are listed; none for a word that is no near miss.
std::vector<std::string> resembledSwitches(std::string_view word) {
    std::vector<std::string> found;
    if (word.empty() || (word[0] != '/' && word[0] != '-'))
        return found;
    const char lead = word[0];
    const std::string_view body = word.substr(1);
    auto add = [&found](std::string name) {
        if (std::find(found.begin(), found.end(), name) == found.end())
            found.push_back(std::move(name));
    };
    for (const LongRow& row : LONG_OPTIONS) {
        if (row.kind == LongKind::Switch && spellsLongName(body, row.name))
            add(switchOf(row, lead));
    }
    for (std::string_view name : MEASURED_SWITCHES) {
        if (oneEditApart(body, name))
            add(lead + std::string(name));
    }
    return found;
}

// A word the table takes is that switch, whatever follows it ("/DRYX" is
// /DRY); one it does not take is refused when it is a near miss, which would
// otherwise run the rules for real, and else ignored as it always was.
SwitchesRead readDosWord(const char* arg, RunOptions& options, std::string& refusal) {
    if (const DosRow* row = dosRowFor(arg)) {
        applyDosRow(*row, arg, options);
        return SwitchesRead::Run;
    }
    const std::vector<std::string> resembled = resembledSwitches(arg);
    if (!resembled.empty()) {
        refusal = mistypedSwitchLines(arg, resembled);
        return SwitchesRead::Refused;
    }
    options.ignoredSwitches.emplace_back(arg);
    return SwitchesRead::Run;
}

}  // namespace

std::string mistypedSwitchLines(std::string_view word, std::span<const std::string> resembled) {
    std::string line = "unknown switch '";
    line += shownText(word);
    line += '\'';
    for (std::size_t i = 0; i < resembled.size(); ++i) {
        line += i == 0 ? "; did you mean '" : i + 1 == resembled.size() ? " or '" : ", '";
        line += shownText(resembled[i]);
        line += '\'';
    }
    if (!resembled.empty())
        line += '?';
    return refusalLines(line);
}

SwitchesRead parseSwitches(int argc, char** argv, RunOptions& options, std::string* refusal) {
    LongOptionReader longOptions(argc, argv, options);
    std::string refused;
    for (int i = 1; i < argc; ++i) {
        if (isDosHelpWord(argv[i]))
            return SwitchesRead::Help;
        if (isDosVersionWord(argv[i]))
            return SwitchesRead::Version;
        const SwitchesRead read = isLongOption(argv[i]) ? longOptions.read(i, refused)
                                                        : readDosWord(argv[i], options, refused);
        if (read == SwitchesRead::Refused && refusal != nullptr)
            *refusal = refused;
        if (read != SwitchesRead::Run)
            return read;
    }
    // An undo puts back what a run did: it checks no rules and marks nothing.
    if (options.undo && (options.check || options.markBagged)) {
        if (refusal != nullptr)
            *refusal = refusalLines(std::string("option '--undo' cannot be used with ") +
                                    (options.check ? "'--check'" : "/MB"));
        return SwitchesRead::Refused;
    }
    return SwitchesRead::Run;
}

std::string ignoredSwitchLines(const RunOptions& options) {
    std::string lines;
    for (const std::string& word : options.ignoredSwitches)
        lines += "cullward: ignored unknown switch '" + shownText(word) + "'\n";
    return lines;
}

int printAnswer(SwitchesRead read, std::FILE* out, std::FILE* err) {
    const std::string answer = read == SwitchesRead::Version ? VERSION_TEXT : usageText();
    const char* text = answer.c_str();
    errno = 0;
    const bool written = std::fputs(text, out) >= 0 && std::fflush(out) == 0 && !std::ferror(out);
    if (written)
        return EXIT_DONE;
    const int error = errno;
    std::fprintf(err, "cullward: write error: %s\n",
                 error != 0 ? std::strerror(error) : "standard output failed");
    return EXIT_IO_ERROR;
}
