/*
 * Fills and copies a rule's fields, with an area path too long for its field also held whole
 * beside it.
 */
#include "msgbase/rule.h"

void storeAreaPath(Rule& rule, std::string_view pathAsWritten) {
    std::string path(pathAsWritten);
    if (path.empty() || path.back() != '\\')
        path.push_back('\\');
    storeField(rule.areaPath, path);
    // The added backslash counts: 98 characters written without one still fit, 99 do not.
    if (path.size() <= AREA_PATH_CHARS) {
        // A path left from an earlier call would otherwise win in wholeAreaPath.
        rule.overlongAreaPath.clear();
    } else {
        rule.overlongAreaPath = std::move(path);
    }
}

std::string wholeAreaPath(const Rule& rule) {
    return rule.overlongAreaPath.empty() ? fieldText(rule.areaPath) : rule.overlongAreaPath;
}

void takeRuleTexts(Rule& into, const Rule& from) {
    into.searchText = from.searchText;
    into.locationWord = from.locationWord;
    into.criteriaWord = from.criteriaWord;
    into.changeToText = from.changeToText;
    into.countText = from.countText;
    into.count = from.count;
}
