// The in-memory platform: a display that keeps what reaches it instead of
// drawing, keys from a script, and a virtual clock that records waits
// without sleeping. The unit tests and the fuzz targets both run on it, so
// what the one shows the other exercises.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "platform/console.h"
#include "platform/display.h"

namespace platform {

class VirtualClock : public Clock {
  public:
    int64_t monotonicMs() override { return nowMs; }
    // Records the wait, then lets the virtual time run to its end, through
    // the events due by then (each run at its moment, wake() asked after
    // each: the wait ends there when it says so).
    void sleepMs(int ms, const std::function<bool()>& wake) override;
    LocalTime localTime() override { return fixedTime; }
    // Something that happens at a virtual moment during a later wait (a
    // signal, a key typed); events are kept in the order of their moments.
    void at(int64_t whenMs, std::function<void()> event);

    int64_t nowMs = 0;
    std::vector<int> waitsMs;  // every wait, in order, as asked for
    LocalTime fixedTime{1, 15, 105, 8, 5};

  private:
    struct TimedEvent {
        int64_t atMs;
        std::function<void()> event;
    };
    std::deque<TimedEvent> events_;
};

// One speaker event: a tone started (hz > 0) or silenced (hz == 0) at a time.
struct ToneEvent {
    int64_t atMs;
    int hz;
    bool operator==(const ToneEvent&) const = default;
};

class MemoryDisplay : public Display {
  public:
    explicit MemoryDisplay(VirtualClock& clock) : clock_(clock) {}
    void present(const ScreenCells& cells, int cursorCol, int cursorRow,
                 bool cursorVisible) override;
    void bell() override { ++bells; }
    void toneStart(int hz) override { tones.push_back({clock_.nowMs, hz}); }
    void toneStop() override { tones.push_back({clock_.nowMs, 0}); }
    void shutdown(const ScreenCells& cells) override;
    bool drawsScreen() const override { return drawn; }

    // False to stand for a run without a terminal, where nothing is drawn.
    bool drawn = true;
    // Off for a fuzz target, which never looks at a frame and would only pay
    // for copying each one.
    bool keepFrames = true;
    long presents = 0;
    long bells = 0;
    bool shutDown = false;
    std::vector<ToneEvent> tones;
    ScreenCells lastPresented{};

  private:
    VirtualClock& clock_;
};

class ScriptedKeys : public KeyInput {
  public:
    bool keyWaiting() override { return !queue.empty(); }
    uint16_t readKey() override;
    void push(uint16_t key) { queue.push_back(key); }
    std::deque<uint16_t> queue;
};

// Installs the three in-memory backends and a fresh console for the life of
// the object; the previous backends come back afterwards.
class MemoryPlatform {
  public:
    MemoryPlatform();
    ~MemoryPlatform();
    MemoryPlatform(const MemoryPlatform&) = delete;
    MemoryPlatform& operator=(const MemoryPlatform&) = delete;

    VirtualClock clock;
    MemoryDisplay display{clock};
    ScriptedKeys keys;

  private:
    Backends saved_;
};

}  // namespace platform
