/*
 * Keeps the one shared rule record and stores its area path with a closing backslash, an overlong
 * path also kept whole.
 */
#include "config/current_rule.h"

CurrentRuleRecord CurrentRule;

void storeAreaPath(std::string_view pathAsWritten) {
    std::string path(pathAsWritten);
    if (path.empty() || path.back() != '\\')
        path.push_back('\\');
    storeField(CurrentRule.areaPath, path);
    if (path.size() <= AREA_PATH_CHARS) {
        CurrentRule.overlongAreaPath.clear();
    } else {
        CurrentRule.overlongAreaPath = std::move(path);
    }
}
