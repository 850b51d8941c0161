// Process-level services: keys, waits, tones, break handling, the exit path,
// the environment and the clock. Every console, keyboard and wait call first
// runs a pending break handler, which is how the DOS break check behaves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/display.h"

namespace platform {

// Chooses the real backends: the terminal display when stdout is a terminal,
// else the headless one; keys from the terminal or from piped stdin; the real
// clock. Installs the signal handlers. Called once by main.
void startRealPlatform();

bool keyWaiting();
uint16_t readKey();

// Puts what is in the console model on the display, then waits.
void waitMs(int ms);
void toneStart(int hz);
void toneStop();

// Show the model now (before waits, at exit) ...
void flushDisplay();
// ... or only when the last flush is 50 ms old; called while work goes on.
void flushDisplayIfDue();
// The model changed: the next key poll shows it, once the last flush is 50 ms
// old. Drawing asks nothing of the clock, and a frame never shows a report
// line half drawn.
void markDisplayChanged();

// Break: SIGINT, SIGTERM and SIGHUP only record the event; the handler runs at
// the next console, keyboard or wait call, never inside one.
using BreakHandler = std::function<int()>;
void setBreakHandler(BreakHandler handler);
// Runs the handler if a break is pending. Called by the console entry points.
void pollBreak();
// For tests: behave as if the signal had arrived.
void raiseBreakForTest();

// Exit: the hook runs once on every exit through exitProcess, then the display
// is shut down (terminal restored, or the final screen written).
using ExitHook = std::function<void()>;
void setExitHook(ExitHook hook);
[[noreturn]] void exitProcess(int code);

// The environment: an unset variable and an empty one both give nothing.
std::optional<std::string> getEnvironment(const char* name);
LocalTime localTime();

// Heap blocks that may fail, as the kit's allocations must be able to.
// A request of 0 bytes fails like an exhausted heap.
struct HeapBlock {
    std::vector<uint8_t> bytes;
    bool ok = false;
    uint8_t* data() { return bytes.data(); }
    std::size_t size() const { return bytes.size(); }
};
HeapBlock heapAlloc(std::size_t size);
// For tests: the next `count` allocations succeed, the ones after fail.
// A negative count (the default) turns failures off.
void failAllocationsAfter(long count);

}  // namespace platform
