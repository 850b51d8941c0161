// The run's screen: title bar, status panel, report window and the
// "Message - O - Meter".
#pragma once

#include <cstdint>

// Creates titleBar (with its key help) and statusPanel; neither is shown yet.
void createRunWindows();
// Rewrites the status panel and shows both window objects. A null description
// shows the areaPath of CurrentRule.
void refreshStatusPanel(const char* description);
// Draws the report window for one area scan and leaves its three-row report
// area as the console's active window.
void openReportWindow(uint8_t criteriaCode);
// Fills the meter to recordIndex / recordTotal of its 50 cells. The index is
// 32-bit: a header file holds up to 65,535 records, and a 16-bit index would
// stall the meter half way through a large area.
void updateMeter(int32_t recordIndex, float recordTotal);
