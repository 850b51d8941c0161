/*
 * Turns the environment into the run's BBS root and systemd flag, and the run context into what
 * the status panel shows.
 */
#include "run/run_context.h"

#include "platform/ascii.h"
#include "platform/runtime.h"

std::optional<std::string> bbsRootFromEnvironment() {
    const std::optional<std::string> value = platform::getEnvironment("GTPATH");
    if (!value)
        return std::nullopt;
    std::string root = *value;
    // "c:\gt" ends as "C:\GT\", and a backslash already there is not doubled, so a file name can
    // be appended directly, as walkAllAreas does.
    if (root.back() != '\\')
        root.push_back('\\');
    for (char& c : root)
        c = platform::foldAsciiUpper(c);
    return root;
}

bool startedBySystemd() {
    return platform::getEnvironment("INVOCATION_ID").has_value();
}

StatusView statusView(const RunContext& context, const char* description) {
    StatusView view;
    // The GLOBAL walk passes an area's description here when it has one.
    view.description = description != nullptr ? description : context.rule.areaPath.data();
    view.searchText = context.rule.searchText.data();
    view.locationWord = context.rule.locationWord.data();
    view.criteriaWord = context.rule.criteriaWord.data();
    view.logging = context.options.logging;
    view.dryRun = context.options.dryRun;
    return view;
}

void refreshStatus(RunContext& context, const char* description) {
    refreshStatusPanel(context.windows, statusView(context, description));
}
