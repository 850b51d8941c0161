// The run's screen: title bar, status panel, report window and the
// "Message - O - Meter".
#pragma once

#include <cstdint>
#include <string>

#include "winkit/text_window.h"

// The two window objects that live for the whole run.
struct RunWindows {
    TextWindow titleBar;
    TextWindow statusPanel;
    bool created = false;  // both window objects were made
};

// What the status panel shows of the rule being run.
struct StatusView {
    std::string description;  // the area's description, or its path
    const char* searchText = "";
    const char* locationWord = "";
    const char* criteriaWord = "";
    bool logging = false;
    bool dryRun = false;
};

// The report window's title.
enum class ReportKind { ChangedHeaders, MarkedBagged, Deleted };

// Creates the title bar (with the key help) and the status panel; neither is
// shown yet. Records in windows.created whether both were made.
void createRunWindows(RunWindows& windows);
// Rewrites the status panel and shows both window objects.
void refreshStatusPanel(RunWindows& windows, const StatusView& view);
// Draws the report window for one area scan and leaves its three-row report
// area as the console's active window.
void openReportWindow(ReportKind kind, bool noMeter);
// Fills the meter to recordIndex / recordTotal of its 50 cells. The index is
// 32-bit: a header file holds up to 65,535 records, and a 16-bit index would
// stall the meter half way through a large area.
void updateMeter(int32_t recordIndex, float recordTotal);
