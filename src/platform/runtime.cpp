// Backends, waits, tones, the break check, the exit path and the heap.
#include "platform/runtime.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <new>

#include "platform/break_signal.h"
#include "platform/console.h"
#include "platform/exit_notes.h"
#include "platform/files.h"
#include "platform/real_clock.h"
#include "platform/signals.h"

namespace platform {
namespace {

// Until main installs the real ones: draw nowhere, no keys, the real clock.
class NullDisplay : public Display {
  public:
    bool drawsScreen() const override { return false; }
    void present(const ScreenCells&, int, int, bool) override {}
    void bell() override {}
    void toneStart(int) override {}
    void toneStop() override {}
    void shutdown(const ScreenCells&) override {}
};

class NoKeys : public KeyInput {
  public:
    bool keyWaiting() override { return false; }
    uint16_t readKey() override { return 0; }
    bool quietUntilSignalled() const override { return true; }
};

NullDisplay gNullDisplay;
NoKeys gNoKeys;
RealClock gRealClock;
Backends gBackends{&gNullDisplay, &gNoKeys, &gRealClock};

}  // namespace

std::atomic<bool> detail::keyPollIdle = false;
static_assert(std::atomic<bool>::is_always_lock_free);

// The signal flag: the signal of a break not yet handled, 0 when none is
// pending (a stop key noted in a pause counts as a signal of its own).
// Lock-free, so a signal handler may set it; set only from 0, so that the
// cause of the first break is never written over by one that comes after.
std::atomic<int> detail::breakPending = 0;
static_assert(std::atomic<int>::is_always_lock_free);
namespace {
constexpr int STOP_KEY_BREAK = -1;
// Set once a break has been handled: from then on pauses end at once.
bool gStopSeen = false;
BreakHandler gBreakHandler = nullptr;
bool gInBreakHandler = false;
ExitHook gExitHook = nullptr;
bool gExiting = false;

bool gDirty = true;
int64_t gLastFlushMs = 0;
constexpr int64_t FLUSH_INTERVAL_MS = 50;

long gAllocationsLeft = -1;

// Keys read from the backend while a pause looked for a stop key, served
// before any key the backend still holds. Bounded: past this many, keys
// stay in the backend, unread, rather than be dropped.
std::deque<uint16_t> gTypeAhead;
constexpr std::size_t TYPE_AHEAD_KEYS = 256;
std::vector<uint16_t> gPauseStopKeys;

BreakCause causeOf(int pending) {
    switch (pending) {
        case TERMINATE_SIGNAL:
            return BreakCause::Terminate;
        case HANG_UP_SIGNAL:
            return BreakCause::HangUp;
        case STOP_KEY_BREAK:
            return BreakCause::StopKey;
        default:
            return BreakCause::Interrupt;
    }
}

// Takes in what the backend has, then looks for a stop key among the keys
// waiting; a stop key found is taken out and noted as a break.
bool stopKeyTyped() {
    if (gPauseStopKeys.empty())
        return false;
    detail::keyPollIdle.store(false);
    while (gTypeAhead.size() < TYPE_AHEAD_KEYS && gBackends.keys->keyWaiting())
        gTypeAhead.push_back(gBackends.keys->readKey());
    const auto stopKey = std::find_if(gTypeAhead.begin(), gTypeAhead.end(), [](uint16_t key) {
        return std::find(gPauseStopKeys.begin(), gPauseStopKeys.end(), key) != gPauseStopKeys.end();
    });
    if (stopKey == gTypeAhead.end())
        return false;
    gTypeAhead.erase(stopKey);
    // A signal that came meanwhile is not written over.
    int none = 0;
    detail::breakPending.compare_exchange_strong(none, STOP_KEY_BREAK);
    return true;
}

bool pauseMustEnd() {
    return stopArrived() || stopKeyTyped();
}

}  // namespace

void noteBreakSignal(int signal) noexcept {
    int none = 0;
    detail::breakPending.compare_exchange_strong(none, signal);
}

void installBackends(const Backends& backends) {
    gBackends.display = backends.display ? backends.display : &gNullDisplay;
    gBackends.keys = backends.keys ? backends.keys : &gNoKeys;
    gBackends.clock = backends.clock ? backends.clock : &gRealClock;
    gDirty = true;
    detail::keyPollIdle = false;
    gLastFlushMs = gBackends.clock->monotonicMs();
    detail::breakPending = 0;
    gStopSeen = false;
    gTypeAhead.clear();
    gPauseStopKeys.clear();
    gBreakHandler = nullptr;
    gInBreakHandler = false;
    gExitHook = nullptr;
    gExiting = false;
    gAllocationsLeft = -1;
}

const Backends& currentBackends() {
    return gBackends;
}

void flushDisplay() {
    const ConsoleState& s = consoleState();
    gBackends.display->present(s.cells, s.winLeft + s.curX - 1, s.winTop + s.curY - 1,
                               s.cursor == CursorShape::Normal);
    gDirty = false;
    gLastFlushMs = gBackends.clock->monotonicMs();
}

void markDisplayChanged() {
    gDirty = true;
    detail::keyPollIdle.store(false, std::memory_order_relaxed);
}

void flushDisplayIfDue() {
    gDirty = true;
    detail::keyPollIdle.store(false, std::memory_order_relaxed);
    if (gBackends.clock->monotonicMs() - gLastFlushMs >= FLUSH_INTERVAL_MS)
        flushDisplay();
}

// Idle is claimed first and given up after the look if anything is left to
// do: a signal that comes at any moment in between clears it again, so it
// is never lost.
bool detail::lookForKey() {
    keyPollIdle.store(true);
    pollBreak();
    // A display that draws nothing has no frame to keep up to date, so a
    // scan reads no clock between its records.
    const bool drawing = gBackends.display->drawsScreen();
    if (gDirty && drawing)
        flushDisplayIfDue();
    const bool waiting = !gTypeAhead.empty() || gBackends.keys->keyWaiting();
    if (waiting || (gDirty && drawing) || !gBackends.keys->quietUntilSignalled())
        keyPollIdle.store(false);
    return waiting;
}

uint16_t readKey() {
    detail::keyPollIdle.store(false);
    pollBreak();
    flushDisplay();
    if (!gTypeAhead.empty()) {
        const uint16_t key = gTypeAhead.front();
        gTypeAhead.pop_front();
        return key;
    }
    return gBackends.keys->readKey();
}

void setPauseStopKeys(std::vector<uint16_t> keys) {
    gPauseStopKeys = std::move(keys);
}

// A pause is for someone reading the screen: a run that draws nothing, or
// one that is stopping, has no one to wait for.
void waitMs(int ms) {
    pollBreak();
    if (ms <= 0 || !gBackends.display->drawsScreen())
        return;
    flushDisplay();
    if (pauseMustEnd())
        return;
    gBackends.clock->sleepMs(ms, pauseMustEnd);
}

void holdOff(int ms) {
    if (ms <= 0 || stopArrived())
        return;
    gBackends.clock->sleepMs(ms, [] { return stopArrived(); });
}

void toneStart(int hz) {
    pollBreak();
    if (stopArrived() || !gBackends.display->drawsScreen())
        return;
    flushDisplay();
    gBackends.display->toneStart(hz);
}

void toneStop() {
    pollBreak();
    gBackends.display->toneStop();
}

void setBreakHandler(BreakHandler handler) {
    gBreakHandler = handler;
}

void detail::handleBreak() {
    // Never inside the handler itself (it draws through the console), and not
    // once the process is on its way out.
    if (detail::breakPending == 0 || gInBreakHandler || gExiting || gBreakHandler == nullptr)
        return;
    const BreakCause cause = causeOf(detail::breakPending.exchange(0));
    gStopSeen = true;
    gInBreakHandler = true;
    gBreakHandler(cause);
    gInBreakHandler = false;
}

bool stopArrived() {
    return gStopSeen || detail::breakPending != 0;
}

void raiseBreakForTest(int signal) {
    noteBreakSignal(signal);
}

void setExitHook(ExitHook hook) {
    gExitHook = hook;
}

void exitProcess(int code) {
    // Memory may fail on the way out too: what is left of the hook or of
    // the notes is passed over, and the process still ends with its code.
    try {
        if (!gExiting) {
            gExiting = true;
            if (gExitHook != nullptr)
                gExitHook(code);
        }
    } catch (const std::bad_alloc&) {
    }
    try {
        gBackends.display->shutdown(consoleState().cells);
    } catch (const std::bad_alloc&) {
    }
    std::fflush(nullptr);
    try {
        const std::string note = unmappedDriveNote() + exitNotes() + closingNote();
        if (!note.empty())
            std::fputs(note.c_str(), stderr);
    } catch (const std::bad_alloc&) {
    }
    std::exit(code);
}

std::optional<std::string> getEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0')
        return std::nullopt;
    return std::string(value);
}

LocalTime localTime() {
    return gBackends.clock->localTime();
}

HeapBlock heapAlloc(std::size_t size) {
    HeapBlock block;
    if (size == 0)
        return block;
    if (gAllocationsLeft == 0)
        return block;
    if (gAllocationsLeft > 0)
        --gAllocationsLeft;
    try {
        block.bytes.assign(size, 0);
        block.ok = true;
    } catch (const std::bad_alloc&) {
        block.bytes.clear();
    }
    return block;
}

void failAllocationsAfter(long count) {
    gAllocationsLeft = count;
}

}  // namespace platform
