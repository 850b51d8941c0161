/*
 * Replaces the area scan with a recorder: a scanArea call copies its codes, the CurrentRule fields
 * and the panel text into calls, then answers with the next scripted result. Both queues are
 * globals, so reset has to run between tests or one would see another's leftovers.
 */
#include "config/scan_area_stub.h"

#include "config/current_rule.h"
#include "msgbase/area_scan.h"
#include "support/test_platform.h"

namespace scanstub {

std::vector<ScanCall> calls;
std::deque<int> results;

void reset() {
    calls.clear();
    results.clear();
}

namespace {

// Strips spaces only; a row of nothing but spaces has no first character to keep and gives "".
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return "";
    const auto last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

}  // namespace

}  // namespace scanstub

int scanArea(uint8_t locationCode, uint8_t criteriaCode) {
    scanstub::ScanCall call;
    call.locationCode = locationCode;
    call.criteriaCode = criteriaCode;
    call.areaPath = CurrentRule.areaPath.data();
    call.overlongAreaPath = CurrentRule.overlongAreaPath;
    call.searchText = CurrentRule.searchText.data();
    call.locationWord = CurrentRule.locationWord.data();
    call.criteriaWord = CurrentRule.criteriaWord.data();
    call.changeToText = CurrentRule.changeToText.data();
    call.panelDescription = scanstub::trimmed(testsupport::TestPlatform::rowText(8, 13, 67));
    scanstub::calls.push_back(call);
    if (scanstub::results.empty())
        return 0;
    const int result = scanstub::results.front();
    scanstub::results.pop_front();
    return result;
}
