// What the program holds once for the whole process, gathered in one place
// so that it can be seen whole. Each piece is process-wide for a reason of
// its own, said beside it: a signal handler or the exit path reaches it
// from wherever the program happens to be, or it stands for something the
// process has only one of (a screen, a keyboard, a heap), as the DOS
// program's console and keyboard buffer were. Only the platform's runtime
// (runtime.cpp) and console model (console.cpp) touch it; the run's own
// state travels in the run context. The caches and memos kept elsewhere
// in the platform are listed in the README ("For developers").
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/console.h"
#include "platform/display.h"
#include "platform/runtime.h"

namespace platform::detail {

// Two more are declared in runtime.h, for its inline checks, and defined
// in process_state.cpp: breakPending, the signal flag the handlers set (a
// lock-free atomic, the one thing a handler may write), and keyPollIdle,
// which they clear so that a poll between two records costs two loads.

// Keys read from the backend while a pause looked for a stop key, served
// before any key the backend still holds. A fixed ring, so that keeping a
// key never asks for memory (and nothing here is built before main).
// Bounded: past this many, keys stay in the backend, unread, rather than be
// dropped.
struct KeysTypedAhead {
    static constexpr std::size_t CAPACITY = 256;
    std::array<uint16_t, CAPACITY> ring{};
    std::size_t first = 0;
    std::size_t count = 0;
    // The keys that end a pause (F3).
    std::vector<uint16_t> pauseStopKeys;
    // The keys of the ring typed before the pause now running began: they
    // are the scan's, one per record, and never end the pause. When the
    // backend still held keys the ring had no room for, every key this
    // pause can read is one of those older ones.
    std::size_t beforePause = 0;
    bool olderInBackend = false;
};

// Pieces below the C library's threshold for a mapping of their own, held
// from the start and given back one by one when the heap refuses: the new
// handler that gives them back is the process's.
inline constexpr std::size_t EXIT_PIECES = 8;
inline constexpr std::size_t LATER_PIECES = 8;

struct ProcessState {
    // One screen, one keyboard and one clock: every console, key and wait
    // call goes to these. Until main installs the real ones: draw nowhere,
    // no keys, the real clock (defaultBackends).
    Backends backends;
    // The console model the screen shows: what the DOS console held.
    ConsoleState console{};
    // Run at the next console, key or wait call after a signal, whoever
    // makes it; never inside itself.
    BreakHandler breakHandler = nullptr;
    bool inBreakHandler = false;
    // Set once a break has been handled: from then on pauses end at once.
    bool stopSeen = false;
    // Run once on every exit through exitProcess, from wherever it is called.
    ExitHook exitHook = nullptr;
    bool exiting = false;
    int hookCode = -1;  // the code the exit hook was given; -1 before it runs
    // Said on stderr by an end for want of memory that the exit hook did not
    // announce (see holdMemoryReserve): held here, made before anything else
    // asks for memory, since nothing may ask for any when it is said.
    std::array<char, 128> lastWords{};
    // The display's frames: whether the model changed since the last one,
    // and when that was shown.
    bool displayDirty = true;
    int64_t lastFlushMs = 0;
    KeysTypedAhead typeAhead{};
    std::array<void*, EXIT_PIECES> exitPieces{};
    std::array<void*, LATER_PIECES> laterPieces{};

    // The backends that stand in for one not given.
    static Backends defaultBackends();
};

extern ProcessState process;

}  // namespace platform::detail
