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
// How many of the meter's 50 cells recordIndex / recordTotal fills.
int meterCells(int32_t recordIndex, float recordTotal);

// The meter of one report window as a scan moves it, once per record. It
// draws only when the bar grows, about 50 times in a scan, and between two
// cells it only compares the index with the next one that can fill a cell:
// drawing the same bar for every record was most of the cost of a scan that
// picks nothing. The bar it leaves is the one updateMeter leaves.
class ReportMeter {
  public:
    // A report window was opened: its bar is empty.
    void reset() { *this = ReportMeter{}; }
    void show(int32_t recordIndex, float recordTotal);

  private:
    int cellsShown_ = 0;
    float total_ = 0.0f;
    int32_t nextIndex_ = 0;  // below it the bar cannot grow
    bool nextKnown_ = false;
};
