// Test displays on top of the in-memory platform: one that keeps every frame
// it is shown (to check what was on screen at each tone and pause), and one
// that writes the final screen and the tones to stderr at exit, so that
// death tests can match what the process showed before it ended.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/display.h"
#include "support/test_platform.h"

namespace testhelp {

inline std::string frameRow(const platform::ScreenCells& cells, int row, int fromCol = 1,
                            int toCol = platform::SCREEN_WIDTH) {
    std::string text;
    for (int col = fromCol; col <= toCol; ++col) {
        text.push_back(static_cast<char>(cells[(row - 1) * platform::SCREEN_WIDTH + col - 1].ch));
    }
    return text;
}

inline std::string frameText(const platform::ScreenCells& cells) {
    std::string text;
    for (int row = 1; row <= platform::SCREEN_HEIGHT; ++row)
        text += frameRow(cells, row) + "\n";
    return text;
}

class FrameRecorder : public testsupport::TestDisplay {
  public:
    explicit FrameRecorder(testsupport::VirtualClock& clock)
        : MemoryDisplay(clock), clock_(clock) {}
    void present(const platform::ScreenCells& cells, int col, int row, bool visible) override {
        MemoryDisplay::present(cells, col, row, visible);
        frames.push_back(cells);
        frameTimesMs.push_back(clock_.nowMs);
    }
    // The last frame shown at or before a time of the virtual clock: a wait
    // shows the screen as it stands, then lets the time pass.
    const platform::ScreenCells* frameAtMs(int64_t ms) const {
        const platform::ScreenCells* found = nullptr;
        for (std::size_t i = 0; i < frames.size() && frameTimesMs[i] <= ms; ++i)
            found = &frames[i];
        return found;
    }
    std::vector<platform::ScreenCells> frames;
    std::vector<int64_t> frameTimesMs;

  private:
    testsupport::VirtualClock& clock_;
};

class ScreenToStderr : public testsupport::TestDisplay {
  public:
    using MemoryDisplay::MemoryDisplay;
    void shutdown(const platform::ScreenCells& cells) override {
        MemoryDisplay::shutdown(cells);
        // Appended piece by piece: GCC 12 warns falsely on `"literal" + string`
        // at -O3 (-Wrestrict, GCC bug 105329).
        std::string report = "SCREEN\n";
        report += frameText(cells);
        report += "TONES";
        for (const testsupport::ToneEvent& tone : tones) {
            report += ' ';
            report += std::to_string(tone.hz);
        }
        report += '\n';
        std::fputs(report.c_str(), stderr);
    }
};

// Installs `display` in place of the TestPlatform's own, keeping its keys and clock.
inline void useDisplay(testsupport::TestPlatform& tp, platform::Display& display) {
    platform::installBackends({&display, &tp.keys, &tp.clock});
}

}  // namespace testhelp
