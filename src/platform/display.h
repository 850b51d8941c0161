// The three small interfaces behind which the real terminal, the headless
// output and the in-memory test display live. Nothing above the platform
// layer knows which one is installed.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/console.h"

namespace platform {

// Where the console model's cells become visible.
class Display {
  public:
    virtual ~Display() = default;
    // Bring what is shown up to date with the model. The cursor is absolute
    // (1-based screen column and row).
    virtual void present(const ScreenCells& cells, int cursorCol, int cursorRow,
                         bool cursorVisible) = 0;
    // A BEL written through the console.
    virtual void bell() = 0;
    // Speaker: a continuous tone, and silence.
    virtual void toneStart(int hz) = 0;
    virtual void toneStop() = 0;
    // Last call before the process ends: restore the terminal, or write the
    // final screen for a headless run.
    virtual void shutdown(const ScreenCells& cells) = 0;
    // False when nothing is shown while the program runs (no terminal): then
    // there is no one to pause for.
    virtual bool drawsScreen() const { return true; }
};

// Keys as BIOS key words: scan code in the high byte, character in the low.
class KeyInput {
  public:
    virtual ~KeyInput() = default;
    virtual bool keyWaiting() = 0;   // never blocks
    virtual uint16_t readKey() = 0;  // blocks until a key (0 when input has ended)
    // True when no key can be waiting until a signal tells of input (or the
    // input has ended with nothing left), so the polls between records may
    // pass it by. Asked right after keyWaiting; false unless the input knows.
    virtual bool quietUntilSignalled() const { return false; }
};

struct LocalTime {
    int month = 1;   // 1..12
    int day = 1;     // 1..31
    int year = 100;  // years since 1900
    int hour = 0;    // 0..23
    int minute = 0;
};

class Clock {
  public:
    virtual ~Clock() = default;
    virtual int64_t monotonicMs() = 0;
    // Sleeps ms, or less: it returns soon after wake() turns true, which it
    // asks now and then (and at once after a signal).
    virtual void sleepMs(int ms, const std::function<bool()>& wake) = 0;
    virtual LocalTime localTime() = 0;
};

// The backends in use. Until something is installed, a null display, no keys
// and the real clock are used, so library code never finds a hole.
struct Backends {
    Display* display = nullptr;
    KeyInput* keys = nullptr;
    Clock* clock = nullptr;
};

void installBackends(const Backends& backends);
const Backends& currentBackends();

}  // namespace platform
