// The in-memory platform for unit tests: a display that records what reaches
// it, scripted keys, and a virtual clock that records waits without sleeping.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/display.h"

namespace testsupport {

class VirtualClock : public platform::Clock {
  public:
    int64_t monotonicMs() override { return nowMs; }
    void sleepMs(int ms) override;
    platform::LocalTime localTime() override { return fixedTime; }

    int64_t nowMs = 0;
    std::vector<int> waitsMs;  // every wait, in order
    platform::LocalTime fixedTime{1, 15, 105, 8, 5};
};

// One speaker event: a tone started (hz > 0) or silenced (hz == 0) at a time.
struct ToneEvent {
    int64_t atMs;
    int hz;
    bool operator==(const ToneEvent&) const = default;
};

class TestDisplay : public platform::Display {
  public:
    explicit TestDisplay(VirtualClock& clock) : clock_(clock) {}
    void present(const platform::ScreenCells& cells, int cursorCol, int cursorRow,
                 bool cursorVisible) override;
    void bell() override { ++bells; }
    void toneStart(int hz) override { tones.push_back({clock_.nowMs, hz}); }
    void toneStop() override { tones.push_back({clock_.nowMs, 0}); }
    void shutdown(const platform::ScreenCells& cells) override;

    long presents = 0;
    long bells = 0;
    bool shutDown = false;
    std::vector<ToneEvent> tones;
    platform::ScreenCells lastPresented{};

  private:
    VirtualClock& clock_;
};

class ScriptedKeys : public platform::KeyInput {
  public:
    bool keyWaiting() override { return !queue.empty(); }
    uint16_t readKey() override;
    void push(uint16_t key) { queue.push_back(key); }
    std::deque<uint16_t> queue;
};

// Installs the three test backends and a fresh console for the life of the
// object; the previous backends come back afterwards.
class TestPlatform {
  public:
    TestPlatform();
    ~TestPlatform();
    TestPlatform(const TestPlatform&) = delete;
    TestPlatform& operator=(const TestPlatform&) = delete;

    VirtualClock clock;
    TestDisplay display{clock};
    ScriptedKeys keys;

    // Absolute 1-based screen positions, read from the console model.
    static platform::Cell cell(int col, int row);
    static uint8_t ch(int col, int row) { return cell(col, row).ch; }
    static uint8_t attr(int col, int row) { return cell(col, row).attr; }
    // The CP437 bytes of columns fromCol..toCol of a row.
    static std::string rowText(int row, int fromCol = 1, int toCol = platform::SCREEN_WIDTH);
    // Fill the whole screen with one character and attribute (a recognisable background).
    static void fillScreen(uint8_t ch, uint8_t attr);

  private:
    platform::Backends saved_;
};

// A temporary directory removed with everything in it at the end of the test.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // path() + "/" + relative
    std::string file(const std::string& relative) const;
    void write(const std::string& relative, const std::string& bytes) const;
    std::string read(const std::string& relative) const;
    bool exists(const std::string& relative) const;
    void makeDir(const std::string& relative) const;
    // Names in a directory (relative), sorted.
    std::vector<std::string> list(const std::string& relative = "") const;

  private:
    std::string path_;
};

}  // namespace testsupport
