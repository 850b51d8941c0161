// The frame of every run: switches, the BBS root, the block loop, and the
// Ctrl-Break and exit handlers with the farewell banner.
#include "run/run_control.h"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "config/area_directory.h"
#include "platform/console.h"
#include "platform/exit_codes.h"
#include "platform/fd_write.h"
#include "platform/files.h"
#include "platform/runtime.h"
#include "platform/signals.h"
#include "platform/standard_fds.h"
#include "run/activity_log.h"
#include "run/journal_run.h"
#include "run/log_lines.h"
#include "run/report_run.h"
#include "run/rule_check.h"
#include "run/rule_runner.h"
#include "run/run_report.h"
#include "run/switches.h"
#include "run/undo_run.h"
#include "screens/alert.h"
#include "screens/key_table.h"
#include "screens/layout.h"
#include "winkit/colors.h"
#include "winkit/screen_window.h"

namespace {

// The end of a run that memory failed, wherever: "Error Mallocing" at the
// cursor (where the window kit left it when its box found no memory), then
// the exit with the exit hook.
[[noreturn]] void endForWantOfMemory() {
    // Written without a formatted write, which would need memory itself.
    platform::conPuts("Error Mallocing\n");
    platform::exitProcess(EXIT_OUT_OF_MEMORY);
}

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
// mail and the journal show it; not when stderr is the terminal the screen
// is about to be drawn on, whose bottom row names them instead.
void reportIgnoredSwitches(const RunContext& context) {
    for (const std::string& word : context.options.ignoredSwitches)
        context.lines.say("ignored unknown switch '" + word + "'");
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
        sayAlert(context,
                 "GTPATH Environment Variable Cannot Be Found. This Must Be Set Before "
                 "CULLWARD 3.1 Can Be Executed");
        showMissingGtpath();
        return false;
    }
    context.bbsRoot = *root;
    return true;
}

int onBreak(RunContext& context, platform::BreakCause cause) {
    OpenScreenWindow(28, 6, 52, 8, RED, WHITE, FRAME_DOUBLE, DARK_GREY);
    CenterLine("One Moment Please..");
    context.abortRequested = true;
    // The first stop decides how the run ends; one on top of it changes
    // nothing.
    if (!context.stopCause)
        context.stopCause = cause;
    return 1;  // carry on: the run carries out the abort before its next piece of work
}

void onExit(RunContext& context, int exitCode) {
    // The working copy goes first, so that it is removed even when drawing
    // the banner below ends the process for want of memory. Naming it takes
    // memory too: a failure there gave back the heap's reserve, so the
    // second try finds some.
    if (!context.bbsRoot.empty()) {
        try {
            platform::removeFile(workingCopyPath(context.bbsRoot));
        } catch (const std::bad_alloc&) {
            platform::removeFile(workingCopyPath(context.bbsRoot));
        }
    }
    // A line memory fails to make keeps no banner off the screen; the
    // failure is passed on once the screen is done, so that the process
    // still ends as a run that memory failed.
    bool lineFailed = false;
    try {
        // The journal's end, and the report's rows so far put in place, on
        // every way out (out of memory included), before the summary that
        // must end what stderr says.
        (void)finishRunJournal(context, exitCode);
        (void)finishRunReport(context, exitCode);
        // The end for want of memory: a box of the window kit, or anything
        // else, found none.
        if (exitCode == EXIT_OUT_OF_MEMORY)
            sayAlert(context, withReason("Error Mallocing", ENOMEM));
        else if (context.runEnded)
            context.lines.sayLast(
                summaryText(context.tally, runOutcome(context), context.options.dryRun));
    } catch (const std::bad_alloc&) {
        lineFailed = true;
    }
    if (context.abortRequested && context.windows.created)
        refreshStatus(context);
    // The banner's box may find no memory either: the end is then the one
    // for want of memory, from inside this hook (which does not run again).
    try {
        showFarewellBanner();
    } catch (const std::bad_alloc&) {
        endForWantOfMemory();
    }
    platform::conWindow(1, 1, platform::SCREEN_WIDTH, platform::SCREEN_HEIGHT);
    platform::conGotoXY(79, 24);
    platform::conSetCursor(platform::CursorShape::Normal);
    if (lineFailed)
        throw std::bad_alloc();
}

namespace {

// A stop from outside (shutdown, a hung-up session) is no success for
// whoever started the run: 128 + its signal, as a shell reports a process
// the signal ended. Nor is a night whose areas the system did not let it
// work on (a read-only mount, a file it may not write, a full disk):
// EXIT_INCOMPLETE, so that a timer's OnFailure= fires. A user abort keeps
// its 0.
int endCode(const RunContext& context) {
    return exitCodeOf(runOutcome(context));
}

// The keys that end the run when the scan takes them end a pause as well.
std::vector<uint16_t> stopKeys() {
    std::vector<uint16_t> keys;
    for (const RunKey& key : runKeys()) {
        if (key.action == RunKeyJob::Abort)
            keys.push_back(key.code);
    }
    return keys;
}

int runWithHandlers(RunContext& context) {
    platform::conSetCursor(platform::CursorShape::Hidden);
    platform::conTextBackground(BLACK);
    platform::conClrScr();
    context.underSystemd = startedBySystemd();
    showIgnoredSwitches(context.options.ignoredSwitches);
    if (!determineBbsRoot(context))
        return EXIT_NO_GTPATH;
    if (context.options.logging)
        openActivityLog(context);
    if (context.options.ruleFilePath.empty())
        context.options.ruleFilePath = context.bbsRoot + "TOLVANE\\CULLWARD.CNF";
    createRunWindows(context.windows);
    switch (runRuleFile(context)) {
        case RunEnd::RuleFileUnopened:
            return EXIT_NO_RULE_FILE;
        case RunEnd::Aborted:
            context.runEnded = true;
            if (context.options.logging)
                logAbortLine(context.log);
            return endCode(context);
        case RunEnd::Finished:
            break;
    }
    context.runEnded = true;
    if (context.log.isOpen())
        context.log.close();
    return endCode(context);
}

}  // namespace

// Memory that fails anywhere in the run ends it as the kit's own allocation
// failures do, through the exit handler, never by an abort: by the time the
// failure gets here, the scan's header file is closed and the texts it had
// gathered are left in place (their headers are already deleted, so a text
// left behind is no loss).
int runCullward(RunContext& context) {
    try {
        platform::setBreakHandler(
            [&context](platform::BreakCause cause) { return onBreak(context, cause); });
        platform::setExitHook([&context](int exitCode) { onExit(context, exitCode); });
        platform::setPauseStopKeys(stopKeys());
        return finishRunJournal(context, finishRunReport(context, runWithHandlers(context)));
    } catch (const std::bad_alloc&) {
        endForWantOfMemory();
    }
}

namespace {

[[noreturn]] void cullwardMainBody(int argc, char** argv) {
    // Before anything is opened: a file that took fd 1 would get the screen.
    // Without /dev/null no file could be opened safely, so none is, and the
    // run ends as when the rule file cannot be opened.
    if (!platform::openMissingStandardDescriptors())
        platform::exitProcess(EXIT_NO_RULE_FILE);
    platform::ignoreBrokenPipes();  // the help text may meet a closed pipe too
    // Help and version are answered, and a refused long option refused,
    // before the platform starts, so none of them draws anything or touches
    // any file. Parsing reads only the arguments, so doing it ahead of
    // installing the handlers changes nothing.
    RunContext context;
    std::string refusal;
    const SwitchesRead read = parseSwitches(argc, argv, context.options, &refusal);
    if (read == SwitchesRead::Refused) {
        (void)platform::writeAll(platform::STANDARD_ERROR, refusal);
        platform::exitProcess(EXIT_USAGE);
    }
    if (read != SwitchesRead::Run)
        platform::exitProcess(printAnswer(read, stdout, stderr));
    reportIgnoredSwitches(context);
    // A check draws nothing and writes nothing but its report.
    if (context.options.check)
        platform::exitProcess(checkRuleFile(context.options, stdout, stderr));
    // An undo draws nothing and makes no report: it takes the run's lock
    // (a second one ends here with EXIT_TEMP_FAILURE) and puts a run back.
    if (context.options.undo) {
        takeRunLock(context);
        platform::exitProcess(undoKeptRun(context, stdout, stderr));
    }
    // A report that cannot be made stops the run before anything is opened.
    if (!openRunReport(context))
        platform::exitProcess(EXIT_CANT_CREATE);
    // One run, undo or listing at a time on a BBS root: a second ends here
    // (EXIT_TEMP_FAILURE), before anything else is opened.
    takeRunLock(context);
    if (context.options.listRuns)
        platform::exitProcess(listKeptRuns(context, stdout, stderr));
    platform::startRealPlatform();
    // The exit hook reads the context, so the process ends while it lives.
    platform::exitProcess(runCullward(context));
}

}  // namespace

void cullwardMain(int argc, char** argv) {
    // What stderr is told when memory fails where nothing may ask for more:
    // made before anything else asks for memory, the same line as the exit
    // handler's alert.
    char lastWords[96] = "";
    if (!sameTerminal(platform::STANDARD_OUTPUT, platform::STANDARD_ERROR))
        std::snprintf(lastWords, sizeof lastWords, "cullward: Error Mallocing: %s\n",
                      std::strerror(ENOMEM));
    if (!platform::holdMemoryReserve(lastWords))
        platform::exitWithoutMemory();
    try {
        cullwardMainBody(argc, argv);
    } catch (const std::bad_alloc&) {
        // Before the run's exit handler is there: nothing is opened or drawn
        // yet, and the process ends as a run that memory fails.
        NightLines().say(withReason("Error Mallocing", ENOMEM));
        platform::exitProcess(EXIT_OUT_OF_MEMORY);
    }
}
