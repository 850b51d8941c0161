// One rule over one area: match, filter, act, report, log.
#pragma once

#include <cstdint>

// 0 scanned to the end, 1 search ended early, 2 area left. Ends the process
// with code 0 when an abort is carried out.
int scanArea(uint8_t locationCode, uint8_t criteriaCode);
// 0 nothing of interest, 1 F1, 2 F2, 3 F3 (abortRequested set first).
int pollFunctionKeys();
