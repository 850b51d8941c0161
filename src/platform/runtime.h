// Process-level services: keys, waits, tones, break handling, the exit path,
// the environment and the clock. Every console, keyboard and wait call first
// runs a pending break handler, which is how the DOS break check behaves.
// Pauses never hold up a stop: once a break came, or a stop key was typed,
// every pause and tone ends at once, and a run that draws nothing has none.
#pragma once

#include <atomic>
#include <csignal>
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

namespace detail {
// The signal flag (see noteBreakSignal), read inline by pollBreak: it is
// asked several times a record, and is 0 nearly always.
extern std::atomic<int> breakPending;
void handleBreak();

// True while a key poll has nothing to do: nothing drawn waits for its
// frame, no key was typed ahead, and the key input can give nothing until a
// signal tells of input. Set only by a poll that found it so, before it
// looked; cleared by whatever may change it, the signal handlers included,
// so a poll between two records costs two loads.
extern std::atomic<bool> keyPollIdle;
bool lookForKey();
}  // namespace detail

// Keys typed during a pause wait in the order typed for these two, as in
// the DOS keyboard buffer.
inline bool keyWaiting() {
    if (detail::keyPollIdle.load(std::memory_order_relaxed) &&
        detail::breakPending.load(std::memory_order_relaxed) == 0)
        return false;
    return detail::lookForKey();
}
uint16_t readKey();

// The keys that stop a run (F3): one typed during a pause ends the pause and
// counts as a break (the break handler runs); it is taken out of the keys
// waiting, the keys before and after it stay. Keys typed before the pause
// began, a stop key among them, never end it: they stay for the scan, which
// takes them one a record in the order typed.
void setPauseStopKeys(std::vector<uint16_t> keys);

// Puts what is in the console model on the display, then waits, unless the
// display draws nothing or a stop has come; a break or a stop key that
// arrives meanwhile ends the wait at once.
void waitMs(int ms);
// Waits ms whether or not anything is drawn: for a file the host BBS holds
// for a moment. Ends at once when a stop comes (a break, a signal), which it
// leaves for the next console or key call to handle.
void holdOff(int ms);
// Sounds nothing once a stop has come, nor when the display draws nothing.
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

// What brought a break: a stop key typed during a pause, Ctrl-C (SIGINT),
// SIGTERM, or SIGHUP.
enum class BreakCause { StopKey, Interrupt, Terminate, HangUp };

// Break: SIGINT, SIGTERM and SIGHUP only record the event; the handler runs at
// the next console, keyboard or wait call, never inside one, and is told what
// brought the break.
using BreakHandler = std::function<int(BreakCause)>;
void setBreakHandler(BreakHandler handler);
// Runs the handler if a break is pending. Called by the console entry points,
// and by whoever is about to start a piece of work a stop must prevent.
inline void pollBreak() {
    if (detail::breakPending.load(std::memory_order_relaxed) != 0)
        detail::handleBreak();
}
// True once a break or a stop key has come, handled or not.
bool stopArrived();

// Exit: the hook runs once on every exit through exitProcess, given the exit
// code, then the display is shut down (terminal restored, or the final
// screen written), then the exit notes are said.
using ExitHook = std::function<void(int exitCode)>;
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

// The heap's reserve, held from the start of the process and given back when
// an allocation fails. Reporting a failure takes memory of its own (the C++
// exception thrown for it; the runtime's emergency pool for exceptions is
// itself taken from the heap at start, and a heap that just failed it cannot
// be counted on), and so does the exit path after it: the first failure
// gives back the most of the reserve, each later one a small piece, and the
// exception that reports it is made from that. Once all is given back, a
// failure ends the process at once with exit code 3, `lastWords` (copied
// now, up to 127 bytes; empty for none) written to stderr. False when the reserve cannot be
// had: memory failed before anything began.
bool holdMemoryReserve(const char* lastWords);
// Takes back what failures gave back, as far as the heap now allows, where
// a failure was met and the work goes on.
void renewMemoryReserve();
// The end when memory is gone: nothing here asks for any.
[[noreturn]] void exitWithoutMemory();

}  // namespace platform
