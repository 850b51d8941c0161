// Control of the scanArea stand-in linked into the configuration targets.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fuzzsupport {

struct ScanCall {
    std::string areaPath;  // as a C string sees the field
    std::string overlongAreaPath;
    std::string searchText;
    uint8_t locationCode;
    uint8_t criteriaCode;
};

// Each scanArea call returns the next of these bytes mod 3 (0 done, 1 search
// ended early, 2 area left), cycling; 0 when empty. Forgets earlier calls.
void setScanResults(std::string results);
// The result the stand-in gives for call number n (from 0).
int scanResultFor(std::size_t n);
const std::vector<ScanCall>& scanCalls();

}  // namespace fuzzsupport
