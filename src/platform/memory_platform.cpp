/*
 * Waits drive everything here: sleepMs runs the queued events that fall due, moving nowMs to their
 * moments, while MemoryPlatform keeps the display, keys and clock installed for its lifetime.
 */
#include "platform/memory_platform.h"

#include <utility>

namespace platform {

void VirtualClock::sleepMs(int ms, const std::function<bool()>& wake) {
    waitsMs.push_back(ms);
    if (ms <= 0)
        return;
    const int64_t endMs = nowMs + ms;
    while (!events_.empty() && events_.front().atMs <= endMs) {
        // Taken off the queue before it runs, since the event may call at() and change events_.
        const TimedEvent due = std::move(events_.front());
        events_.pop_front();
        // An overdue event runs without turning time back: one set for 40 runs at 100 if nowMs is
        // 100.
        if (due.atMs > nowMs)
            nowMs = due.atMs;
        due.event();
        if (wake && wake())
            return;
    }
    nowMs = endMs;
}

void VirtualClock::at(int64_t whenMs, std::function<void()> event) {
    auto place = events_.begin();
    // Passing equal moments keeps events of the same time in the order they were added.
    while (place != events_.end() && place->atMs <= whenMs)
        ++place;
    events_.insert(place, {whenMs, std::move(event)});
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
    // Done in the body, while the members the installed pointers refer to still exist.
    installBackends(saved_);
    consoleReset();
}

}  // namespace platform
