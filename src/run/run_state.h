// The run-wide records owned by run control.
#pragma once

#include <string>

#include "platform/files.h"
#include "winkit/text_window.h"

struct RunOptions {
    bool logging = false;
    bool markBagged = false;
    bool noMeter = false;
    bool dryRun = false;
    std::string ruleFilePath;       // as typed after "/C:", else the default
    std::string areaDirectoryPath;  // as typed after "/G:"; empty means none
};

extern RunOptions runOptions;
// GTPATH with a trailing backslash, folded to upper case; empty until set.
extern std::string BbsRoot;
// Set by F3 or Ctrl-Break, never cleared. A single word stored by the handler.
extern volatile int abortRequested;
extern TextWindow titleBar;
extern TextWindow statusPanel;
// True once both window objects have been created (start-up step 9).
extern bool runWindowsCreated;
// The activity log of the run; open exactly when logging is on.
extern platform::TextStream activityLog;
