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
#include "platform/process_state.h"
#include "platform/signals.h"
#include "platform/system_calls.h"

namespace platform {

using detail::process;

namespace {

constexpr int STOP_KEY_BREAK = -1;
constexpr int64_t FLUSH_INTERVAL_MS = 50;
constexpr std::size_t TYPE_AHEAD_KEYS = detail::KeysTypedAhead::CAPACITY;

uint16_t& aheadAt(std::size_t index) {
    return process.typeAhead.ring[(process.typeAhead.first + index) % TYPE_AHEAD_KEYS];
}

void aheadClear() {
    process.typeAhead.first = 0;
    process.typeAhead.count = 0;
    process.typeAhead.beforePause = 0;
    process.typeAhead.olderInBackend = false;
}

uint16_t aheadPopFront() {
    const uint16_t key = aheadAt(0);
    process.typeAhead.first = (process.typeAhead.first + 1) % TYPE_AHEAD_KEYS;
    --process.typeAhead.count;
    if (process.typeAhead.beforePause > 0)
        --process.typeAhead.beforePause;
    return key;
}

// The keys after it move up one place, so the order typed is kept.
void aheadErase(std::size_t index) {
    for (std::size_t i = index; i + 1 < process.typeAhead.count; ++i)
        aheadAt(i) = aheadAt(i + 1);
    --process.typeAhead.count;
}

// Moves what the backend holds into the ring, as far as it has room.
void takeInBackendKeys() {
    detail::keyPollIdle.store(false);
    while (process.typeAhead.count < TYPE_AHEAD_KEYS && process.backends.keys->keyWaiting()) {
        aheadAt(process.typeAhead.count) = process.backends.keys->readKey();
        ++process.typeAhead.count;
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
    if (process.typeAhead.pauseStopKeys.empty() || process.typeAhead.olderInBackend)
        return false;
    takeInBackendKeys();
    for (std::size_t i = process.typeAhead.beforePause; i < process.typeAhead.count; ++i) {
        const uint16_t key = aheadAt(i);
        if (std::find(process.typeAhead.pauseStopKeys.begin(),
                      process.typeAhead.pauseStopKeys.end(),
                      key) == process.typeAhead.pauseStopKeys.end())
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
    if (process.typeAhead.pauseStopKeys.empty())
        return;
    takeInBackendKeys();
    process.typeAhead.beforePause = process.typeAhead.count;
    process.typeAhead.olderInBackend =
        process.typeAhead.count == TYPE_AHEAD_KEYS && process.backends.keys->keyWaiting();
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
    const Backends defaults = detail::ProcessState::defaultBackends();
    process.backends.display = backends.display ? backends.display : defaults.display;
    process.backends.keys = backends.keys ? backends.keys : defaults.keys;
    process.backends.clock = backends.clock ? backends.clock : defaults.clock;
    process.displayDirty = true;
    detail::keyPollIdle = false;
    process.lastFlushMs = process.backends.clock->monotonicMs();
    detail::breakPending = 0;
    process.stopSeen = false;
    aheadClear();
    process.typeAhead.pauseStopKeys.clear();
    process.breakHandler = nullptr;
    process.inBreakHandler = false;
    process.exitHook = nullptr;
    process.exiting = false;
    process.hookCode = -1;
}

const Backends& currentBackends() {
    return process.backends;
}

void flushDisplay() {
    const ConsoleState& s = consoleState();
    process.backends.display->present(s.cells, s.winLeft + s.curX - 1, s.winTop + s.curY - 1,
                                      s.cursor == CursorShape::Normal);
    process.displayDirty = false;
    process.lastFlushMs = process.backends.clock->monotonicMs();
}

void markDisplayChanged() {
    process.displayDirty = true;
    detail::keyPollIdle.store(false, std::memory_order_relaxed);
}

void flushDisplayIfDue() {
    process.displayDirty = true;
    detail::keyPollIdle.store(false, std::memory_order_relaxed);
    if (process.backends.clock->monotonicMs() - process.lastFlushMs >= FLUSH_INTERVAL_MS)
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
    const bool drawing = process.backends.display->drawsScreen();
    if (process.displayDirty && drawing)
        flushDisplayIfDue();
    const bool waiting = process.typeAhead.count > 0 || process.backends.keys->keyWaiting();
    if (waiting || (process.displayDirty && drawing) ||
        !process.backends.keys->quietUntilSignalled())
        keyPollIdle.store(false);
    return waiting;
}

uint16_t readKey() {
    detail::keyPollIdle.store(false);
    pollBreak();
    flushDisplay();
    if (process.typeAhead.count > 0)
        return aheadPopFront();
    return process.backends.keys->readKey();
}

void setPauseStopKeys(std::vector<uint16_t> keys) {
    process.typeAhead.pauseStopKeys = std::move(keys);
}

// A pause is for someone reading the screen: a run that draws nothing, or
// one that is stopping, has no one to wait for.
void waitMs(int ms) {
    pollBreak();
    if (ms <= 0 || !process.backends.display->drawsScreen())
        return;
    flushDisplay();
    beginPause();
    if (pauseMustEnd())
        return;
    process.backends.clock->sleepMs(ms, pauseMustEnd);
}

void holdOff(int ms) {
    if (ms <= 0 || stopArrived())
        return;
    process.backends.clock->sleepMs(ms, [] { return stopArrived(); });
}

void toneStart(int hz) {
    pollBreak();
    if (stopArrived() || !process.backends.display->drawsScreen())
        return;
    flushDisplay();
    process.backends.display->toneStart(hz);
}

void toneStop() {
    pollBreak();
    process.backends.display->toneStop();
}

void setBreakHandler(BreakHandler handler) {
    process.breakHandler = handler;
}

void detail::handleBreak() {
    // Never inside the handler itself (it draws through the console), and not
    // once the process is on its way out.
    if (detail::breakPending == 0 || process.inBreakHandler || process.exiting ||
        process.breakHandler == nullptr)
        return;
    const BreakCause cause = causeOf(detail::breakPending.exchange(0));
    process.stopSeen = true;
    process.inBreakHandler = true;
    process.breakHandler(cause);
    process.inBreakHandler = false;
}

bool stopArrived() {
    return process.stopSeen || detail::breakPending != 0;
}

void setExitHook(ExitHook hook) {
    process.exitHook = hook;
}

void exitProcess(int code) {
    // Memory may fail on the way out too: what is left of the hook or of the
    // final screen is passed over, and the process ends as a run that memory
    // failed does, with code 3, unless a stop from outside (128 + its signal)
    // says more.
    bool memoryFailed = false;
    try {
        if (!process.exiting) {
            process.exiting = true;
            if (process.exitHook != nullptr) {
                process.hookCode = code;
                process.exitHook(code);
            }
        }
    } catch (const std::bad_alloc&) {
        memoryFailed = true;
    }
    try {
        process.backends.display->shutdown(consoleState().cells);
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
    const bool said = process.hookCode == EXIT_OUT_OF_MEMORY ||
                      (code == EXIT_OUT_OF_MEMORY && process.hookCode < 0);
    if ((memoryFailed || code == EXIT_OUT_OF_MEMORY) && !said)
        std::fputs(process.lastWords.data(), stderr);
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
    return process.backends.clock->localTime();
}

HeapBlock heapAlloc(std::size_t size) {
    HeapBlock block;
    if (size == 0)
        return block;
    try {
        detail::systemCalls.allocate(block.bytes, size);
        block.ok = true;
    } catch (const std::bad_alloc&) {
        block.bytes.clear();
        // The caller decides whether the run goes on; the reserve is there
        // for the next failure either way. Taken back while the failure's
        // exception still holds its memory, as the heap was when it refused.
        renewMemoryReserve();
    }
    return block;
}

namespace {

// Pieces below the C library's threshold for a mapping of their own, so a
// piece given back stays in the heap, there to be handed out again, rather
// than returned to the system, which the next request would then have to
// ask for anew. Untouched, they cost address space, barely any resident
// memory.
constexpr std::size_t EXIT_PIECE_BYTES = 16 * 1024;
constexpr std::size_t LATER_PIECE_BYTES = 4 * 1024;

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
    if (givePiecesBack(process.exitPieces, detail::EXIT_PIECES) > 0 ||
        givePiecesBack(process.laterPieces, 1) > 0)
        throw std::bad_alloc();
    exitWithoutMemory();
}

}  // namespace

bool holdMemoryReserve(const char* lastWords) {
    std::snprintf(process.lastWords.data(), process.lastWords.size(), "%s",
                  lastWords != nullptr ? lastWords : "");
    if (!takePieces(process.exitPieces, EXIT_PIECE_BYTES) ||
        !takePieces(process.laterPieces, LATER_PIECE_BYTES))
        return false;
    std::set_new_handler(onHeapRefused);
    return true;
}

void renewMemoryReserve() {
    if (std::get_new_handler() == onHeapRefused && takePieces(process.exitPieces, EXIT_PIECE_BYTES))
        takePieces(process.laterPieces, LATER_PIECE_BYTES);
}

void exitWithoutMemory() {
    // stderr is unbuffered: its write needs no buffer.
    std::fputs(process.lastWords.data(), stderr);
    std::_Exit(EXIT_OUT_OF_MEMORY);
}

}  // namespace platform
