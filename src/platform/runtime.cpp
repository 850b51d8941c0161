// Backends, waits, tones, the break check, the exit path and the heap.
#include "platform/runtime.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "platform/break_signal.h"
#include "platform/console.h"
#include "platform/exit_codes.h"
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
int gHookCode = -1;  // the code the exit hook was given; -1 before it runs
// Said on stderr by an end for want of memory that the exit hook did not
// announce (see holdMemoryReserve).
const char* gLastWords = "";

bool gDirty = true;
int64_t gLastFlushMs = 0;
constexpr int64_t FLUSH_INTERVAL_MS = 50;

long gAllocationsLeft = -1;

// Keys read from the backend while a pause looked for a stop key, served
// before any key the backend still holds. A fixed ring, so that keeping a
// key never asks for memory (and nothing here is built before main).
// Bounded: past this many, keys stay in the backend, unread, rather than be
// dropped.
constexpr std::size_t TYPE_AHEAD_KEYS = 256;
std::array<uint16_t, TYPE_AHEAD_KEYS> gTypeAhead{};
std::size_t gAheadFirst = 0;
std::size_t gAheadCount = 0;
std::vector<uint16_t> gPauseStopKeys;
// The keys of the ring typed before the pause now running began: they are
// the scan's, one per record, and never end the pause. When the backend
// still held keys the ring had no room for, every key this pause can read
// is one of those older ones.
std::size_t gKeysBeforePause = 0;
bool gOlderKeysInBackend = false;

uint16_t& aheadAt(std::size_t index) {
    return gTypeAhead[(gAheadFirst + index) % TYPE_AHEAD_KEYS];
}

void aheadClear() {
    gAheadFirst = 0;
    gAheadCount = 0;
    gKeysBeforePause = 0;
    gOlderKeysInBackend = false;
}

uint16_t aheadPopFront() {
    const uint16_t key = aheadAt(0);
    gAheadFirst = (gAheadFirst + 1) % TYPE_AHEAD_KEYS;
    --gAheadCount;
    if (gKeysBeforePause > 0)
        --gKeysBeforePause;
    return key;
}

// The keys after it move up one place, so the order typed is kept.
void aheadErase(std::size_t index) {
    for (std::size_t i = index; i + 1 < gAheadCount; ++i)
        aheadAt(i) = aheadAt(i + 1);
    --gAheadCount;
}

// Moves what the backend holds into the ring, as far as it has room.
void takeInBackendKeys() {
    detail::keyPollIdle.store(false);
    while (gAheadCount < TYPE_AHEAD_KEYS && gBackends.keys->keyWaiting()) {
        aheadAt(gAheadCount) = gBackends.keys->readKey();
        ++gAheadCount;
    }
}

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
// typed since the pause began; a stop key found is taken out and noted as a
// break.
bool stopKeyTyped() {
    if (gPauseStopKeys.empty() || gOlderKeysInBackend)
        return false;
    takeInBackendKeys();
    for (std::size_t i = gKeysBeforePause; i < gAheadCount; ++i) {
        const uint16_t key = aheadAt(i);
        if (std::find(gPauseStopKeys.begin(), gPauseStopKeys.end(), key) == gPauseStopKeys.end())
            continue;
        aheadErase(i);
        // A signal that came meanwhile is not written over.
        int none = 0;
        detail::breakPending.compare_exchange_strong(none, STOP_KEY_BREAK);
        return true;
    }
    return false;
}

// Whatever was typed before now is the scan's: noted, so that only a key
// typed during the pause can end it.
void beginPause() {
    if (gPauseStopKeys.empty())
        return;
    takeInBackendKeys();
    gKeysBeforePause = gAheadCount;
    gOlderKeysInBackend = gAheadCount == TYPE_AHEAD_KEYS && gBackends.keys->keyWaiting();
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
    aheadClear();
    gPauseStopKeys.clear();
    gBreakHandler = nullptr;
    gInBreakHandler = false;
    gExitHook = nullptr;
    gExiting = false;
    gHookCode = -1;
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
    const bool waiting = gAheadCount > 0 || gBackends.keys->keyWaiting();
    if (waiting || (gDirty && drawing) || !gBackends.keys->quietUntilSignalled())
        keyPollIdle.store(false);
    return waiting;
}

uint16_t readKey() {
    detail::keyPollIdle.store(false);
    pollBreak();
    flushDisplay();
    if (gAheadCount > 0)
        return aheadPopFront();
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
    beginPause();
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
    // Memory may fail on the way out too: what is left of the hook or of the
    // final screen is passed over, and the process ends as a run that memory
    // failed does, with code 3, unless a stop from outside (128 + its signal)
    // says more.
    bool memoryFailed = false;
    try {
        if (!gExiting) {
            gExiting = true;
            if (gExitHook != nullptr) {
                gHookCode = code;
                gExitHook(code);
            }
        }
    } catch (const std::bad_alloc&) {
        memoryFailed = true;
    }
    try {
        gBackends.display->shutdown(consoleState().cells);
    } catch (const std::bad_alloc&) {
        memoryFailed = true;
    }
    std::fflush(nullptr);
    // Tried again after a failure, which gave back the heap's reserve.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            const std::string note = unmappedDriveNote() + exitNotes() + closingNote();
            if (!note.empty())
                std::fputs(note.c_str(), stderr);
            break;
        } catch (const std::bad_alloc&) {
            memoryFailed = true;
        }
    }
    // The hook says so when it is given code 3; without a hook, whoever
    // ended the process for want of memory did. Memory failing in the hook
    // of another end (even as the hook's own end for want of memory, which
    // comes back here) is said here.
    const bool said =
        gHookCode == EXIT_OUT_OF_MEMORY || (code == EXIT_OUT_OF_MEMORY && gHookCode < 0);
    if ((memoryFailed || code == EXIT_OUT_OF_MEMORY) && !said)
        std::fputs(gLastWords, stderr);
    if (memoryFailed && code <= EXIT_SIGNAL_BASE)
        code = EXIT_OUT_OF_MEMORY;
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
        // The caller decides whether the run goes on; the reserve is there
        // for the next failure either way.
        renewMemoryReserve();
    }
    return block;
}

void failAllocationsAfter(long count) {
    gAllocationsLeft = count;
}

namespace {

// Pieces below the C library's threshold for a mapping of their own, so a
// piece given back stays in the heap, there to be handed out again, rather
// than returned to the system, which the next request would then have to
// ask for anew. Untouched, they cost address space, barely any resident
// memory.
constexpr std::size_t EXIT_PIECES = 8;
constexpr std::size_t EXIT_PIECE_BYTES = 16 * 1024;
constexpr std::size_t LATER_PIECES = 8;
constexpr std::size_t LATER_PIECE_BYTES = 4 * 1024;
std::array<void*, EXIT_PIECES> gExitPieces{};
std::array<void*, LATER_PIECES> gLaterPieces{};

template <std::size_t N>
bool takePieces(std::array<void*, N>& pieces, std::size_t bytes) {
    for (void*& piece : pieces) {
        if (piece == nullptr)
            piece = std::malloc(bytes);
        if (piece == nullptr)
            return false;
    }
    return true;
}

template <std::size_t N>
std::size_t givePiecesBack(std::array<void*, N>& pieces, std::size_t most) {
    std::size_t given = 0;
    for (void*& piece : pieces) {
        if (piece == nullptr || given == most)
            continue;
        std::free(piece);
        piece = nullptr;
        ++given;
    }
    return given;
}

// Called by operator new when the heap refuses: never returns, so the
// request that failed fails, as it would without a reserve.
void onHeapRefused() {
    if (givePiecesBack(gExitPieces, EXIT_PIECES) > 0 || givePiecesBack(gLaterPieces, 1) > 0)
        throw std::bad_alloc();
    exitWithoutMemory();
}

}  // namespace

bool holdMemoryReserve(const char* lastWords) {
    gLastWords = lastWords != nullptr ? lastWords : "";
    if (!takePieces(gExitPieces, EXIT_PIECE_BYTES) || !takePieces(gLaterPieces, LATER_PIECE_BYTES))
        return false;
    std::set_new_handler(onHeapRefused);
    return true;
}

void renewMemoryReserve() {
    if (std::get_new_handler() == onHeapRefused && takePieces(gExitPieces, EXIT_PIECE_BYTES))
        takePieces(gLaterPieces, LATER_PIECE_BYTES);
}

void exitWithoutMemory() {
    // stderr is unbuffered: its write needs no buffer.
    std::fputs(gLastWords, stderr);
    std::_Exit(EXIT_OUT_OF_MEMORY);
}

}  // namespace platform
