// The run's fixed screen: the title bar and status panel (window objects that
// live for the whole run), and the report window with its progress meter,
// drawn anew on screen for every area.
#include "screens/layout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "platform/console.h"
#include "screens/key_table.h"
#include "winkit/colors.h"
#include "winkit/screen_window.h"
#include "winkit/text_window.h"
#include "winkit/window_text.h"

namespace {

constexpr int kMeterCells = 50;
constexpr char kLightShade = static_cast<char>(176);
constexpr char kFullBlock = static_cast<char>(219);
// Code page 437 line pieces of the report titles.
constexpr char kLine = static_cast<char>(196);
constexpr char kLeftTee = static_cast<char>(180);
constexpr char kRightTee = static_cast<char>(195);

// The meter's window: one cell wider than the bar, on the bar's row.
constexpr int kMeterLeft = 16;
constexpr int kMeterRight = 66;
constexpr int kMeterRow = 18;

std::string reportTitle(int linesBefore, const char* words, int linesAfter) {
    std::string title(static_cast<std::size_t>(linesBefore), kLine);
    title += kLeftTee;
    title += ' ';
    title += words;
    title += ' ';
    title += kRightTee;
    title.append(static_cast<std::size_t>(linesAfter), kLine);
    return title;
}

std::string titleFor(ReportKind kind) {
    switch (kind) {
        case ReportKind::ChangedHeaders:
            return reportTitle(18, "Changed Message Header Report", 19);
        case ReportKind::MarkedBagged:
            return reportTitle(18, "Marked Bagged Message Report", 19);
        case ReportKind::Deleted:
            break;
    }
    return reportTitle(21, "Deleted Message Report", 22);
}

}  // namespace

void createRunWindows(RunWindows& windows) {
    const int titleResult =
        CreateTextWindow(windows.titleBar, 2, 1, 78, 3, RED, WHITE, FRAME_SINGLE, SHADOW_NONE);
    WindowPutColorText(windows.titleBar, COL_CENTER, 1, RED, WHITE, keyHelpLine().c_str());
    const int panelResult = CreateTextWindow(windows.statusPanel, 12, 4, 68, 14, BLUE, WHITE,
                                             FRAME_DOUBLE, SHADOW_GREY);
    windows.created = titleResult == 0 && panelResult == 0;
}

void refreshStatusPanel(RunWindows& windows, const StatusView& view) {
    TextWindow& statusPanel = windows.statusPanel;
    for (int16_t row : {4, 6, 7, 8})
        WindowClearRow(statusPanel, row, BLUE);

    WindowPutColorText(statusPanel, COL_CENTER, 1, BLUE, WHITE, "CULLWARD 3.1");
    if (view.dryRun) {
        WindowPutColorText(statusPanel, COL_CENTER, 2, BLUE, LIGHT_RED,
                           "DRY RUN - NOTHING WILL BE CHANGED");
    }
    WindowPutColorText(statusPanel, COL_CENTER, 3, BLUE, LIGHT_CYAN, "Currently Processing");
    WindowPrintColorText(statusPanel, COL_CENTER, 4, BLUE, WHITE, "%s", view.description.c_str());
    WindowPrintColorText(statusPanel, COL_CENTER, 6, BLUE, YELLOW, "Searching For:   '%s'",
                         view.searchText);
    WindowPrintColorText(statusPanel, COL_CENTER, 7, BLUE, YELLOW, "Search Location: '%s'",
                         view.locationWord);
    WindowPrintColorText(statusPanel, COL_CENTER, 8, BLUE, YELLOW, "Criteria: '%s'",
                         view.criteriaWord);
    WindowPutColorText(statusPanel, COL_CENTER, 9, BLUE, YELLOW,
                       view.logging ? "Logging: ENABLED" : "Logging: DISABLED");

    ShowTextWindow(statusPanel);
    ShowTextWindow(windows.titleBar);
}

void openReportWindow(ReportKind kind, bool noMeter) {
    if (noMeter) {
        OpenScreenWindow(5, 18, 75, 23, BLACK, WHITE, FRAME_DOUBLE, DARK_GREY);
    } else {
        OpenScreenWindow(5, 16, 75, 23, BLACK, WHITE, FRAME_DOUBLE, DARK_GREY);
        platform::conTextColor(YELLOW);
        CenterLine("Message - O - Meter\n");
        platform::conTextColor(WHITE);
        platform::conTextBackground(BLACK);
        const std::string bar = std::string(kMeterCells, kLightShade) + "\n";
        CenterLine(bar.c_str());
    }
    platform::conTextColor(WHITE);
    CenterLine(titleFor(kind).c_str());
    platform::conWindow(6, 20, 74, 22);
}

// The largest i of at most 50 with i / 50 <= ratio. The ratio is taken in
// single precision, so 7 of 10 lies just below 35/50 and fills 34 cells.
// A total of 0 (a header file shorter than one record) fills none, and an
// index past the total never fills more than the bar.
int meterCells(int32_t recordIndex, float recordTotal) {
    if (!(recordTotal > 0.0f))
        return 0;
    const float ratio = static_cast<float>(recordIndex) / recordTotal;
    int cells = 0;
    while (cells < kMeterCells && (cells + 1) / 50.0 <= ratio)
        ++cells;
    return cells;
}

void updateMeter(int32_t recordIndex, float recordTotal) {
    const int cells = meterCells(recordIndex, recordTotal);
    if (cells == 0)
        return;  // nothing to draw, and the console stays exactly as it is

    const platform::TextInfo saved = platform::conGetTextInfo();
    platform::conWindow(kMeterLeft, kMeterRow, kMeterRight, kMeterRow);
    platform::conTextColor(BLUE);
    const std::string filled(static_cast<std::size_t>(cells), kFullBlock);
    platform::conPuts(filled.c_str());

    platform::conWindow(saved.winLeft, saved.winTop, saved.winRight, saved.winBottom);
    platform::conTextAttr(saved.attribute);
    platform::conGotoXY(saved.curX, saved.curY);
}

// A total that is not a number never equals itself: no index is skipped.
void ReportMeter::advance(int32_t recordIndex, float recordTotal) {
    if (!(recordTotal == total_) || !nextKnown_) {
        total_ = recordTotal;
        nextKnown_ = false;
    }
    const int cells = meterCells(recordIndex, recordTotal);
    const bool lastRecord = !(static_cast<float>(recordIndex) < recordTotal);
    if (cells > cellsShown_ && (lastRecord || recordIndex - drawnAt_ >= RECORDS_PER_DRAW))
        draw(cells, recordIndex);
    planNext(recordIndex, recordTotal);
}

// Called before every report line: below the index where the next cell can
// fill, there is nothing to draw and nothing to work out.
void ReportMeter::settle() {
    if (lastIndex_ < nextCellAt_)
        return;
    const int cells = meterCells(lastIndex_, total_);
    if (cells > cellsShown_)
        draw(cells, lastIndex_);
}

void ReportMeter::draw(int cells, int32_t recordIndex) {
    updateMeter(recordIndex, total_);
    cellsShown_ = cells;
    drawnAt_ = recordIndex;
}

// The next index worth a look: where the next cell fills, less a margin for
// the single-precision ratio (an index at or past the estimate is checked
// exactly, so the estimate may be early but never late), and no sooner than
// a draw may come; the area's last record is always looked at.
void ReportMeter::planNext(int32_t recordIndex, float recordTotal) {
    nextKnown_ = true;
    if (cellsShown_ >= kMeterCells || !(recordTotal > 0.0f)) {
        nextIndex_ = INT32_MAX;  // full, or a total that fills nothing
        nextCellAt_ = INT32_MAX;
        return;
    }
    const double estimate = (cellsShown_ + 1) / 50.0 * recordTotal - 2.0;
    nextCellAt_ = estimate >= INT32_MAX ? INT32_MAX : static_cast<int32_t>(std::max(estimate, 0.0));
    double next = std::max(estimate, static_cast<double>(recordIndex) + 1.0);
    const double drawAllowed = static_cast<double>(drawnAt_) + RECORDS_PER_DRAW;
    if (next < drawAllowed) {
        const double lastRecord = std::ceil(static_cast<double>(recordTotal));
        next = std::max(std::min(drawAllowed, lastRecord), static_cast<double>(recordIndex) + 1.0);
    }
    nextIndex_ = next >= INT32_MAX ? INT32_MAX : static_cast<int32_t>(next);
}
