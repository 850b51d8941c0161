#include "platform/memory_platform.h"

namespace platform {

void VirtualClock::sleepMs(int ms) {
    waitsMs.push_back(ms);
    if (ms > 0)
        nowMs += ms;
}

void MemoryDisplay::present(const ScreenCells& cells, int, int, bool) {
    ++presents;
    if (keepFrames)
        lastPresented = cells;
}

void MemoryDisplay::shutdown(const ScreenCells& cells) {
    shutDown = true;
    lastPresented = cells;
}

uint16_t ScriptedKeys::readKey() {
    if (queue.empty())
        return 0;
    const uint16_t key = queue.front();
    queue.pop_front();
    return key;
}

MemoryPlatform::MemoryPlatform() : saved_(currentBackends()) {
    consoleReset();
    installBackends({&display, &keys, &clock});
}

MemoryPlatform::~MemoryPlatform() {
    installBackends(saved_);
    consoleReset();
}

}  // namespace platform
