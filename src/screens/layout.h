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
// Fills the meter to recordIndex / recordTotal of its 50 cells.
void updateMeter(int16_t recordIndex, float recordTotal);
