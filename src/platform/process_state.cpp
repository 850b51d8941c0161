#include "platform/process_state.h"

#include <atomic>

#include "platform/real_clock.h"

namespace platform::detail {
namespace {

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

}  // namespace

Backends ProcessState::defaultBackends() {
    return {&gNullDisplay, &gNoKeys, &gRealClock};
}

// Address constants only, so that it holds them before anything runs.
ProcessState process{.backends = {&gNullDisplay, &gNoKeys, &gRealClock}};

std::atomic<bool> keyPollIdle = false;
static_assert(std::atomic<bool>::is_always_lock_free);

// The signal of a break not yet handled, 0 when none is pending (a stop key
// noted in a pause counts as a signal of its own). Lock-free, so a signal
// handler may set it; set only from 0, so that the cause of the first break
// is never written over by one that comes after.
std::atomic<int> breakPending = 0;
static_assert(std::atomic<int>::is_always_lock_free);

}  // namespace platform::detail
