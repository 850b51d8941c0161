// A stand-in for the area scan, for the rule-reader and area-walk targets:
// the results come from the fuzzer's input, every call is recorded, and each
// checks that the rule it is handed is well formed.
#include "scan_area_standin.h"

#include <cstring>

#include "config/current_rule.h"
#include "fuzz_platform.h"
#include "msgbase/area_scan.h"

namespace fuzzsupport {
namespace {

std::string gResults;
std::vector<ScanCall> gCalls;

template <std::size_t N>
bool terminated(const std::array<char, N>& field) {
    return std::memchr(field.data(), '\0', N) != nullptr;
}

}  // namespace

void setScanResults(std::string results) {
    gResults = std::move(results);
    gCalls.clear();
}

int scanResultFor(std::size_t n) {
    if (gResults.empty())
        return 0;
    return static_cast<uint8_t>(gResults[n % gResults.size()]) % 3;
}

const std::vector<ScanCall>& scanCalls() {
    return gCalls;
}

}  // namespace fuzzsupport

int scanArea(uint8_t locationCode, uint8_t criteriaCode) {
    using namespace fuzzsupport;
    check(terminated(CurrentRule.areaPath) && terminated(CurrentRule.searchText) &&
              terminated(CurrentRule.locationWord) && terminated(CurrentRule.criteriaWord) &&
              terminated(CurrentRule.changeToText),
          "a CurrentRule field without its terminator");
    gCalls.push_back({CurrentRule.areaPath.data(), CurrentRule.overlongAreaPath,
                      CurrentRule.searchText.data(), locationCode, criteriaCode});
    return scanResultFor(gCalls.size() - 1);
}

int pollFunctionKeys() {
    return 0;
}
