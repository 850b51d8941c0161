#include "run/report_run.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/exit_notes.h"
#include "platform/fd_write.h"
#include "platform/shown_text.h"
#include "platform/standard_fds.h"
#include "run/report_file.h"
#include "run/run_report.h"

namespace {

// A report that could not be written outranks a success and a night left
// incomplete (the sysop asked for the list to read before the next night,
// and has none): the run's changes are made all the same, and a stop from
// outside, a want of memory or a run that never got going says more.
int withReportFailure(int exitCode) {
    return exitCode == 0 || exitCode == EXIT_INCOMPLETE ? EXIT_CANT_CREATE : exitCode;
}

}  // namespace

bool openRunReport(RunContext& context) {
    const std::string& path = context.options.reportPath;
    if (path.empty())
        return true;
    if (context.report.open(path))
        return true;
    const int error = errno;
    // Said at once, even at a terminal: no screen is drawn before this.
    (void)platform::writeAll(platform::STANDARD_ERROR, "cullward: cannot create report '" +
                                                           platform::shownText(path) +
                                                           "': " + std::strerror(error) + "\n");
    return false;
}

int finishRunReport(RunContext& context, int exitCode) {
    ReportFile& report = context.report;
    if (report.isOpen())
        report.finish();
    if (!report.failed())
        return exitCode;
    if (report.takeFailureNote())
        platform::addExitNote("cullward: report '" + platform::shownText(report.path()) +
                              "' not written: " + std::strerror(report.error()) +
                              "; the run went on, and the file keeps what it held");
    return withReportFailure(exitCode);
}
