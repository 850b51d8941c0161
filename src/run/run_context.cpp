#include "run/run_context.h"

StatusView statusView(const RunContext& context, const char* description) {
    StatusView view;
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
