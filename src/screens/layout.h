// The run's screen: title bar, status panel, report window and the
// "Message - O - Meter".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "winkit/text_window.h"

// The report window's title.
enum class ReportKind { ChangedHeaders, MarkedBagged, Deleted };

// The screen as the report window's last full draw left it: the cells of
// the rectangle the window and its shadow lie in, and the colour it left
// the console in. Cells the draw does not write are held too, so that a
// screen found equal to this one holds the window exactly as a draw would
// leave it.
struct ReportWindowPicture {
    static constexpr int LEFT = 5, TOP = 16, RIGHT = 77, BOTTOM = 24;
    static constexpr std::size_t BYTES =
        static_cast<std::size_t>(RIGHT - LEFT + 1) * (BOTTOM - TOP + 1) * 2;
    bool taken = false;
    ReportKind kind = ReportKind::Deleted;
    bool noMeter = false;
    uint8_t attribute = 0;
    std::array<uint8_t, BYTES> cells{};
};

// The two window objects that live for the whole run, what was last written
// into the panel's picture, and the report window's last draw.
struct RunWindows {
    TextWindow titleBar;
    TextWindow statusPanel;
    bool created = false;  // both window objects were made
    // Each text row of the panel as last written into its picture (nothing
    // before the first refresh): a GLOBAL walk refreshes the panel for every
    // area, and only the area's row changes.
    std::array<std::optional<std::string>, 8> panelRows;
    ReportWindowPicture reportPicture;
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

// Creates the title bar (with the key help) and the status panel; neither is
// shown yet. Records in windows.created whether both were made.
void createRunWindows(RunWindows& windows);
// Rewrites the status panel and shows both window objects.
void refreshStatusPanel(RunWindows& windows, const StatusView& view);
// The notice that names the words the command line ignored: "Ignored Unknown
// Switch: '/Q'", or "Switches:" and each word in quotes, a byte that is no
// printable ASCII shown as '?', cut with "..." to IGNORED_NOTICE_WIDTH.
// Empty for no words.
inline constexpr std::size_t IGNORED_NOTICE_WIDTH = 70;
std::string ignoredSwitchesNotice(std::span<const std::string> words);
// Writes that notice on the screen's bottom row, centred (so within columns
// 6 to 75), its label yellow and the words white on black, without moving
// the cursor or changing the console. Nothing else a run draws reaches those
// cells (the report window's shadow ends on row 24; the farewell banner's
// blank sets its shadow on columns 76 and 77 only), so the notice stays in
// sight the whole run and after it, with no pause.
void showIgnoredSwitches(std::span<const std::string> words);
// Draws the report window for one area scan and leaves its three-row report
// area as the console's active window.
void openReportWindow(ReportKind kind, bool noMeter);
// The same for each area of a run. Where the screen still holds the window
// as its last draw left it (the meter's bar aside), drawing it again would
// change no cell: then only the bar is put back as the draw leaves it, and
// the console set as the draw sets it. Anything else drawn over it since (a
// report line, an alert) and it is drawn in full.
void reopenReportWindow(ReportWindowPicture& picture, ReportKind kind, bool noMeter);
// Fills the meter to recordIndex / recordTotal of its 50 cells. The index is
// 32-bit: a header file holds up to 65,535 records, and a 16-bit index would
// stall the meter half way through a large area.
void updateMeter(int32_t recordIndex, float recordTotal);
// How many of the meter's 50 cells recordIndex / recordTotal fills.
int meterCells(int32_t recordIndex, float recordTotal);

// The meter of one report window as a scan moves it, once per record. It
// draws only when the bar grows, and between two cells it only compares the
// index with the next one that can fill a cell: drawing the same bar for
// every record was most of the cost of a scan that picks nothing. A draw
// comes at most once in RECORDS_PER_DRAW records, except the one that
// completes the area's bar: an area of more than 50 times that many records
// shows every cell as it fills, and a small area, scanned in less time than
// a frame lasts, shows its final bar after one draw instead of fifty.
// settle() draws what the bar owes at once, before anything else is shown.
class ReportMeter {
  public:
    static constexpr int32_t RECORDS_PER_DRAW = 512;
    // A report window was opened: its bar is empty.
    void reset() { *this = ReportMeter{}; }
    // Gives the next index that may draw: shown an index below it, the bar
    // only notes it.
    int32_t show(int32_t recordIndex, float recordTotal) {
        lastIndex_ = recordIndex;
        if (!(recordTotal == total_ && nextKnown_ && recordIndex < nextIndex_))
            advance(recordIndex, recordTotal);
        // A total that is not a number never equals itself: no index is
        // skipped then.
        return recordTotal == total_ ? nextIndex_ : recordIndex + 1;
    }
    // The bar as updateMeter would leave it at the last index shown.
    void settle();

  private:
    int cellsShown_ = 0;
    float total_ = 0.0f;
    int32_t lastIndex_ = 0;
    int32_t drawnAt_ = 0;     // the index of the last draw
    int32_t nextIndex_ = 0;   // below it nothing is drawn
    int32_t nextCellAt_ = 0;  // below it no cell can fill
    bool nextKnown_ = false;

    void advance(int32_t recordIndex, float recordTotal);
    void draw(int cells, int32_t recordIndex);
    void planNext(int32_t recordIndex, float recordTotal);
};
