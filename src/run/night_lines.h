// Lines on standard error for whoever reads a run nobody watched (cron mail,
// the journal, "2>>night.err"): each alert the run shows, each fatal end,
// and last of all the run's summary. When standard error is the terminal the
// screen is drawn on, the screen has said it all and nothing is written.
#pragma once

#include <functional>
#include <string>
#include <string_view>

class NightLines {
  public:
    // Gets one whole line, its "\n" included.
    using Write = std::function<void(std::string_view line)>;

    // Decided from the process's own descriptors, so it may be made and used
    // before anything is opened or drawn: lines go to stderr at once, unless
    // stdout and stderr are one terminal. The summary is said at exit, after
    // every exit note.
    NightLines();
    // Where the lines go, for tests: `write` for each line at its moment,
    // `last` for the summary.
    NightLines(bool sent, Write write, Write last);

    // Whether lines go out at all.
    bool sent() const { return sent_; }
    // "cullward: " + text + "\n", each control byte of text shown as '?'.
    void say(std::string_view text) const;
    // The same for the run's summary, which must end what stderr says.
    void sayLast(std::string_view text) const;

  private:
    bool sent_ = false;
    Write write_;
    Write last_;
};

// True when both descriptors are terminals and the same one.
bool sameTerminal(int outFd, int errFd);

// A DOS name or word taken from a file (the rule file, the area directory, a
// header) as a line shows it: code page 437 as UTF-8, control bytes as '?'.
std::string dosText(std::string_view bytes);
