#include "run/switches.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "msgbase/keyword.h"
#include "run/shown_text.h"
#include "run/usage_text.h"

namespace {

// ---- DOS switches -------------------------------------------------------

enum class Effect { Logging, RuleFile, AreaDirectory, MarkBagged, NoMeter, DryRun, Check, Report };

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
    {"/CHECK", nullptr, 8, Effect::Check},
};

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
    }
}

// Help counts in these spellings only: "-hourly" or "-H" is an unknown word.
bool isDosHelpWord(const char* arg) {
    for (const char* word : {"/?", "-?", "-h"}) {
        if (std::strcmp(arg, word) == 0)
            return true;
    }
    return false;
}

void applyDosWord(const char* arg, RunOptions& options) {
    for (const DosRow& row : DOS_SWITCHES) {
        if (keywordMatches(arg, row.slashForm, row.comparedChars) ||
            (row.dashForm != nullptr && keywordMatches(arg, row.dashForm, row.comparedChars))) {
            const std::size_t length = std::strlen(arg);
            apply(row.effect,
                  length > row.comparedChars ? std::string_view(arg + row.comparedChars)
                                             : std::string_view(),
                  options);
            return;
        }
    }
    options.ignoredSwitches.emplace_back(arg);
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

}  // namespace

SwitchesRead parseSwitches(int argc, char** argv, RunOptions& options, std::string* refusal) {
    LongOptionReader longOptions(argc, argv, options);
    std::string refused;
    for (int i = 1; i < argc; ++i) {
        if (isDosHelpWord(argv[i]))
            return SwitchesRead::Help;
        if (!isLongOption(argv[i])) {
            applyDosWord(argv[i], options);
            continue;
        }
        const SwitchesRead read = longOptions.read(i, refused);
        if (read == SwitchesRead::Refused && refusal != nullptr)
            *refusal = refused;
        if (read != SwitchesRead::Run)
            return read;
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
    const char* text = read == SwitchesRead::Version ? VERSION_TEXT : USAGE_TEXT;
    errno = 0;
    const bool written = std::fputs(text, out) >= 0 && std::fflush(out) == 0 && !std::ferror(out);
    if (written)
        return 0;
    const int error = errno;
    std::fprintf(err, "cullward: write error: %s\n",
                 error != 0 ? std::strerror(error) : "standard output failed");
    return EXIT_IO_ERROR;
}
