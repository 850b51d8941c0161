// The frame of every run: switches, the BBS root, the block loop, and the
// Ctrl-Break and exit handlers with the farewell banner.
#include "run/run_control.h"

#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

#include "config/area_directory.h"
#include "platform/console.h"
#include "platform/fd_write.h"
#include "platform/files.h"
#include "platform/runtime.h"
#include "platform/signals.h"
#include "platform/standard_fds.h"
#include "run/activity_log.h"
#include "run/log_lines.h"
#include "run/rule_check.h"
#include "run/rule_runner.h"
#include "run/switches.h"
#include "screens/alert.h"
#include "screens/layout.h"
#include "winkit/colors.h"
#include "winkit/screen_window.h"

namespace {

void showMissingGtpath() {
    showAlertBox();  // leaves yellow
    CenterLine("\nGTPATH Environment Variable\n");
    CenterLine("Cannot Be Found\n");
    CenterLine("This Must Be Set Before\n");
    platform::conTextColor(WHITE);
    CenterLine("CULLWARD 3.1");
    platform::conTextColor(YELLOW);
    CenterLine("\nCan Be Executed");
    platform::conWindow(1, 1, platform::SCREEN_WIDTH, platform::SCREEN_HEIGHT);
    platform::conGotoXY(1, 20);
    playToneCue(3);
}

// Each ignored word named on stderr, before anything is opened, so that cron
// mail and the journal show a switch that was mistyped. For now only when
// stderr is not a terminal: on the terminal the screen is about to cover it.
void reportIgnoredSwitches(const RunOptions& options) {
    if (options.ignoredSwitches.empty() || ::isatty(STDERR_FILENO))
        return;
    (void)platform::writeAll(STDERR_FILENO, ignoredSwitchLines(options));
}

void showFarewellBanner() {
    // Blank the lower screen, then the banner box over it.
    OpenScreenWindow(5, 16, 75, 24, BLACK, BLACK, FRAME_NONE, BLACK);
    OpenScreenWindow(25, 17, 55, 21, CYAN, WHITE, FRAME_DOUBLE, DARK_GREY);
    platform::conTextColor(BLUE);
    CenterLine("Thank You For Using\n");
    platform::conTextColor(WHITE);
    CenterLine("CULLWARD 3.1");
    platform::conTextColor(BLUE);
    platform::conPuts("\n\r         From ");
    platform::conTextColor(LIGHT_RED);
    platform::conPuts("TOL");
    platform::conTextColor(BLUE);
    platform::conPuts("vane");
}

}  // namespace

bool determineBbsRoot(RunContext& context) {
    const std::optional<std::string> root = bbsRootFromEnvironment();
    if (!root) {
        showMissingGtpath();
        return false;
    }
    context.bbsRoot = *root;
    return true;
}

int onBreak(RunContext& context) {
    OpenScreenWindow(28, 6, 52, 8, RED, WHITE, FRAME_DOUBLE, DARK_GREY);
    CenterLine("One Moment Please..");
    context.abortRequested = true;
    return 1;  // carry on: the area scan carries out the abort at its next record
}

void onExit(RunContext& context) {
    // The working copy goes first, so that it is removed even when drawing
    // the banner below ends the process for want of memory.
    if (!context.bbsRoot.empty())
        platform::removeFile(workingCopyPath(context.bbsRoot));
    if (context.abortRequested && context.windows.created)
        refreshStatus(context);
    showFarewellBanner();
    platform::conWindow(1, 1, platform::SCREEN_WIDTH, platform::SCREEN_HEIGHT);
    platform::conGotoXY(79, 24);
    platform::conSetCursor(platform::CursorShape::Normal);
}

int runCullward(RunContext& context) {
    platform::setBreakHandler([&context] { return onBreak(context); });
    platform::setExitHook([&context] { onExit(context); });
    platform::conSetCursor(platform::CursorShape::Hidden);
    platform::conTextBackground(BLACK);
    platform::conClrScr();
    if (!determineBbsRoot(context))
        return 1;
    if (context.options.logging)
        openActivityLog(context);
    if (context.options.ruleFilePath.empty())
        context.options.ruleFilePath = context.bbsRoot + "TOLVANE\\CULLWARD.CNF";
    createRunWindows(context.windows);
    switch (runRuleFile(context)) {
        case RunEnd::RuleFileUnopened:
            return 2;
        case RunEnd::Aborted:
            if (context.options.logging)
                logAbortLine(context.log);
            return 0;
        case RunEnd::Finished:
            break;
    }
    if (context.log.isOpen())
        context.log.close();
    return 0;
}

void cullwardMain(int argc, char** argv) {
    // Before anything is opened: a file that took fd 1 would get the screen.
    // Without /dev/null no file could be opened safely, so none is, and the
    // run ends as when the rule file cannot be opened.
    if (!platform::openMissingStandardDescriptors())
        platform::exitProcess(2);
    platform::ignoreBrokenPipes();  // the help text may meet a closed pipe too
    // Help and version are answered, and a refused long option refused,
    // before the platform starts, so none of them draws anything or touches
    // any file. Parsing reads only the arguments, so doing it ahead of
    // installing the handlers changes nothing.
    RunContext context;
    std::string refusal;
    const SwitchesRead read = parseSwitches(argc, argv, context.options, &refusal);
    if (read == SwitchesRead::Refused) {
        (void)platform::writeAll(STDERR_FILENO, refusal);
        platform::exitProcess(EXIT_USAGE);
    }
    if (read != SwitchesRead::Run)
        platform::exitProcess(printAnswer(read, stdout, stderr));
    reportIgnoredSwitches(context.options);
    // A check draws nothing and writes nothing but its report.
    if (context.options.check)
        platform::exitProcess(checkRuleFile(context.options, stdout, stderr));
    platform::startRealPlatform();
    // The exit hook reads the context, so the process ends while it lives.
    platform::exitProcess(runCullward(context));
}
