// The run's fixed screen: the title bar and status panel (window objects that
// live for the whole run), and the report window with its progress meter,
// drawn anew on screen for every area.
#include "screens/layout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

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

// The report window's three rows of report lines, left as the active window.
void enterReportArea() {
    platform::conWindow(6, 20, 74, 22);
}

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

// The title bar's columns, its frame included; the key table's help line is
// held to the width between them.
constexpr int kTitleLeft = 2;
constexpr int kTitleRight = 78;
static_assert(kTitleRight - kTitleLeft - 1 == static_cast<int>(KEY_HELP_WIDTH));

void createRunWindows(RunWindows& windows) {
    const int titleResult = CreateTextWindow(windows.titleBar, kTitleLeft, 1, kTitleRight, 3, RED,
                                             WHITE, FRAME_SINGLE, SHADOW_NONE);
    WindowPutColorText(windows.titleBar, COL_CENTER, 1, RED, WHITE, keyHelpLine().c_str());
    const int panelResult = CreateTextWindow(windows.statusPanel, 12, 4, 68, 14, BLUE, WHITE,
                                             FRAME_DOUBLE, SHADOW_GREY);
    windows.created = titleResult == 0 && panelResult == 0;
    windows.panelRows = {};
    windows.reportPicture.taken = false;
}

std::string ignoredSwitchesNotice(std::span<const std::string> words) {
    if (words.empty())
        return {};
    std::string text = words.size() == 1 ? "Ignored Unknown Switch:" : "Ignored Unknown Switches:";
    for (const std::string& word : words) {
        text += " '";
        for (char c : word) {
            const auto byte = static_cast<unsigned char>(c);
            text += byte >= 0x20 && byte < 0x7F ? c : '?';
        }
        text += '\'';
    }
    if (text.size() > IGNORED_NOTICE_WIDTH)
        text = text.substr(0, IGNORED_NOTICE_WIDTH - 3) + "...";
    return text;
}

void showIgnoredSwitches(std::span<const std::string> words) {
    const std::string text = ignoredSwitchesNotice(words);
    if (text.empty())
        return;
    const std::size_t labelEnd = text.find(':') + 1;
    std::vector<uint8_t> pairs;
    for (std::size_t i = 0; i < text.size(); ++i) {
        pairs.push_back(static_cast<uint8_t>(text[i]));
        pairs.push_back(static_cast<uint8_t>(i < labelEnd ? YELLOW : WHITE));  // on black
    }
    const int left = (platform::SCREEN_WIDTH - static_cast<int>(text.size())) / 2 + 1;
    // Cells put straight on the screen: a write at the cursor would scroll
    // the screen when it reached the last cell.
    platform::conPutText(left, platform::SCREEN_HEIGHT, left + static_cast<int>(text.size()) - 1,
                         platform::SCREEN_HEIGHT, std::span<const uint8_t>(pairs));
}

namespace {

// A text row of the panel: its text between the slot's own fixed words.
struct PanelRow {
    std::size_t slot;
    int16_t row;
    bool clearFirst;
    int16_t foreground;
    const char* before;
    const char* after;
};

// Writes the row into the panel's picture, laid out as WindowPrintColorText
// lays it out (cut at 99 characters), the row cleared first where asked;
// unless the row holds that very text already: writing it again would
// change no cell, its colours being given in full.
void putPanelRow(RunWindows& windows, const PanelRow& row, const char* text) {
    std::optional<std::string>& last = windows.panelRows[row.slot];
    if (last && *last == text)
        return;
    std::array<char, 100> line{};
    std::snprintf(line.data(), line.size(), "%s%s%s", row.before, text, row.after);
    if (row.clearFirst)
        WindowClearRow(windows.statusPanel, row.row, BLUE);
    WindowPutColorText(windows.statusPanel, COL_CENTER, row.row, BLUE, row.foreground, line.data());
    last = text;
}

}  // namespace

void refreshStatusPanel(RunWindows& windows, const StatusView& view) {
    putPanelRow(windows, {0, 1, false, WHITE, "", ""}, "CULLWARD 3.1");
    if (view.dryRun)
        putPanelRow(windows, {1, 2, false, LIGHT_RED, "", ""}, "DRY RUN - NOTHING WILL BE CHANGED");
    putPanelRow(windows, {2, 3, false, LIGHT_CYAN, "", ""}, "Currently Processing");
    putPanelRow(windows, {3, 4, true, WHITE, "", ""}, view.description.c_str());
    putPanelRow(windows, {4, 6, true, YELLOW, "Searching For:   '", "'"}, view.searchText);
    putPanelRow(windows, {5, 7, true, YELLOW, "Search Location: '", "'"}, view.locationWord);
    putPanelRow(windows, {6, 8, true, YELLOW, "Criteria: '", "'"}, view.criteriaWord);
    putPanelRow(windows, {7, 9, false, YELLOW, "", ""},
                view.logging ? "Logging: ENABLED" : "Logging: DISABLED");

    // Shown again whatever changed: an alert may have been drawn over them.
    ShowTextWindow(windows.statusPanel);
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
    enterReportArea();
}

namespace {

using Picture = ReportWindowPicture;

// The meter's bar on the picture's rows: 50 cells from kMeterLeft.
constexpr std::size_t kBarAt =
    (static_cast<std::size_t>(kMeterRow - Picture::TOP) * (Picture::RIGHT - Picture::LEFT + 1) +
     (kMeterLeft - Picture::LEFT)) *
    2;
constexpr std::size_t kBarBytes = static_cast<std::size_t>(kMeterCells) * 2;

bool readPicture(std::array<uint8_t, Picture::BYTES>& cells) {
    return platform::conGetText(Picture::LEFT, Picture::TOP, Picture::RIGHT, Picture::BOTTOM,
                                std::span<uint8_t>(cells));
}

bool sameCells(const std::array<uint8_t, Picture::BYTES>& a,
               const std::array<uint8_t, Picture::BYTES>& b, std::size_t from, std::size_t to) {
    return std::equal(a.begin() + static_cast<std::ptrdiff_t>(from),
                      a.begin() + static_cast<std::ptrdiff_t>(to),
                      b.begin() + static_cast<std::ptrdiff_t>(from));
}

// True when the screen holds the picture, the bar of a window with a meter
// aside; the bar is then put back as the picture holds it.
bool screenHoldsPicture(const Picture& picture) {
    std::array<uint8_t, Picture::BYTES> now{};
    if (!readPicture(now))
        return false;
    if (now == picture.cells)
        return true;
    if (picture.noMeter || !sameCells(now, picture.cells, 0, kBarAt) ||
        !sameCells(now, picture.cells, kBarAt + kBarBytes, Picture::BYTES))
        return false;
    return platform::conPutText(kMeterLeft, kMeterRow, kMeterLeft + kMeterCells - 1, kMeterRow,
                                std::span<const uint8_t>(picture.cells).subspan(kBarAt, kBarBytes));
}

}  // namespace

void reopenReportWindow(ReportWindowPicture& picture, ReportKind kind, bool noMeter) {
    if (picture.taken && picture.kind == kind && picture.noMeter == noMeter &&
        screenHoldsPicture(picture)) {
        // The console as the draw leaves it.
        platform::conSetWrap(true);
        platform::conTextAttr(picture.attribute);
        enterReportArea();
        return;
    }
    openReportWindow(kind, noMeter);
    picture.taken = readPicture(picture.cells);
    picture.kind = kind;
    picture.noMeter = noMeter;
    picture.attribute = platform::conGetTextInfo().attribute;
}

// The largest i of at most 50 with i / 50 <= ratio. The ratio is taken in
// single precision, so 7 of 10 lies just below 35/50 and fills 34 cells.
// A total of 0 (a header file shorter than one record) fills none, and an
// index past the total never fills more than the bar.
int meterCells(int32_t recordIndex, float recordTotal) {
    if (!(recordTotal > 0.0f))
        return 0;
    const float ratio = static_cast<float>(recordIndex) / recordTotal;
    // Found from a first guess by the same test either side of it, which
    // holds for every i up to the answer and for none past it: a walk from
    // 0 took fifty steps for a full bar.
    const double guess = std::floor(static_cast<double>(ratio) * kMeterCells);
    int cells = guess >= kMeterCells ? kMeterCells : guess > 0.0 ? static_cast<int>(guess) : 0;
    while (cells < kMeterCells && (cells + 1) / 50.0 <= ratio)
        ++cells;
    while (cells > 0 && cells / 50.0 > ratio)
        --cells;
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
