// Opening the activity log and writing the run's header line.
#include "run/activity_log.h"

#include <cerrno>
#include <string>

#include "platform/display.h"
#include "platform/files.h"
#include "platform/runtime.h"
#include "run/run_report.h"
#include "screens/alert.h"
#include "winkit/screen_window.h"

namespace {

constexpr int LOG_FAILURE_PAUSE_MS = 3000;

// Every line starts with its own line break, so the next run's header lands
// on a fresh line and no line of the file is left empty but the first.
void writeRunHeader(platform::TextStream& log, const platform::LocalTime& now, bool dryRun) {
    // The year is years since 1900 with at least two digits: 2005 is 105.
    // One write for the line, as for every line of the log.
    log.printLine("\n%02d-%02d-%02d %02d:%02d CULLWARD 3.1%s", now.month, now.day, now.year,
                  now.hour, now.minute, dryRun ? " Begins (Dry Run)" : " Begins");
}

void showLogFailure(const std::string& path) {
    showAlertBox();  // leaves yellow
    CenterLine("\nUnable To Open\n\n");
    CenterLine(path.c_str());
    CenterLine("\n\nNo Logging Will Be\n");
    CenterLine("Provided This Session\n");
    platform::waitMs(LOG_FAILURE_PAUSE_MS);
}

}  // namespace

void openActivityLog(RunContext& context) {
    const platform::LocalTime now = platform::localTime();
    const std::string path = context.bbsRoot + "TOLVANE\\CULLWARD.LOG";
    if (context.log.open(path, platform::TextMode::Append)) {
        writeRunHeader(context.log, now, context.options.dryRun);
        return;
    }
    const int reason = errno;
    std::string line = withOpenReason(
        context, "Unable To Open " + dosText(path) + " (No Logging Will Be Provided This Session)",
        reason);
    // A log made by a root run, kept when the nightly run moves to the BBS's
    // own account: the line names the one command that mends it.
    if (reason == EACCES || reason == EPERM) {
        const std::string owner = platform::foreignOwnerNote(path);
        if (!owner.empty())
            line += "; " + owner;
    }
    sayAlert(context, line);
    showLogFailure(path);
    context.options.logging = false;
}
