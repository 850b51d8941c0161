// A recording stand-in for the area scan: the config library leaves scanArea
// to whoever links it, so these tests see exactly which rules reach the scan,
// with which codes and which CurrentRule, and script what the scan answers.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace scanstub {

struct ScanCall {
    uint8_t locationCode = 0;
    uint8_t criteriaCode = 0;
    std::string areaPath;
    std::string overlongAreaPath;
    std::string searchText;
    std::string locationWord;
    std::string criteriaWord;
    std::string changeToText;
    // Status panel row 4 (screen row 8) as it stood when the scan began.
    std::string panelDescription;
};

extern std::vector<ScanCall> calls;
// Results handed out in order; 0 once they run out.
extern std::deque<int> results;

void reset();

}  // namespace scanstub
