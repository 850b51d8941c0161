// Backends, waits, tones, the break check, the exit path and the heap.
#include "platform/runtime.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "platform/break_signal.h"
#include "platform/console.h"
#include "platform/exit_notes.h"
#include "platform/files.h"
#include "platform/real_clock.h"

namespace platform {
namespace {

// Until main installs the real ones: draw nowhere, no keys, the real clock.
class NullDisplay : public Display {
  public:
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
};

NullDisplay gNullDisplay;
NoKeys gNoKeys;
RealClock gRealClock;
Backends gBackends{&gNullDisplay, &gNoKeys, &gRealClock};

volatile std::sig_atomic_t gBreakPending = 0;
volatile std::sig_atomic_t gOutsideStopCode = 0;
BreakHandler gBreakHandler = nullptr;
bool gInBreakHandler = false;
ExitHook gExitHook = nullptr;
bool gExiting = false;

bool gDirty = true;
int64_t gLastFlushMs = 0;
constexpr int64_t FLUSH_INTERVAL_MS = 50;

long gAllocationsLeft = -1;

}  // namespace

void noteBreakSignal() noexcept {
    gBreakPending = 1;
}

void noteOutsideStop(int exitCode) noexcept {
    gOutsideStopCode = exitCode;
    gBreakPending = 1;
}

void installBackends(const Backends& backends) {
    gBackends.display = backends.display ? backends.display : &gNullDisplay;
    gBackends.keys = backends.keys ? backends.keys : &gNoKeys;
    gBackends.clock = backends.clock ? backends.clock : &gRealClock;
    gDirty = true;
    gLastFlushMs = gBackends.clock->monotonicMs();
    gBreakPending = 0;
    gOutsideStopCode = 0;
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
}

void flushDisplayIfDue() {
    gDirty = true;
    if (gBackends.clock->monotonicMs() - gLastFlushMs >= FLUSH_INTERVAL_MS)
        flushDisplay();
}

bool keyWaiting() {
    pollBreak();
    if (gDirty)
        flushDisplayIfDue();
    return gBackends.keys->keyWaiting();
}

uint16_t readKey() {
    pollBreak();
    flushDisplay();
    return gBackends.keys->readKey();
}

void waitMs(int ms) {
    pollBreak();
    flushDisplay();
    gBackends.clock->sleepMs(ms);
}

void toneStart(int hz) {
    pollBreak();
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

void pollBreak() {
    // Never inside the handler itself (it draws through the console), and not
    // once the process is on its way out.
    if (gBreakPending == 0 || gInBreakHandler || gExiting || gBreakHandler == nullptr)
        return;
    gBreakPending = 0;
    gInBreakHandler = true;
    gBreakHandler();
    gInBreakHandler = false;
}

void raiseBreakForTest() {
    noteBreakSignal();
}

void setExitHook(ExitHook hook) {
    gExitHook = hook;
}

void exitProcess(int code) {
    // A run stopped from outside never ends as a success, so a scheduler
    // sees that its work was left half done.
    if (code == 0 && gOutsideStopCode != 0)
        code = gOutsideStopCode;
    if (!gExiting) {
        gExiting = true;
        if (gExitHook != nullptr)
            gExitHook();
    }
    gBackends.display->shutdown(consoleState().cells);
    std::fflush(nullptr);
    const std::string note = unmappedDriveNote() + exitNotes();
    if (!note.empty())
        std::fputs(note.c_str(), stderr);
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
