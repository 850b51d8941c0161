// The system's clock: monotonic milliseconds, real sleeps, local time.
#pragma once

#include "platform/display.h"

namespace platform {

class RealClock : public Clock {
  public:
    int64_t monotonicMs() override;
    // Sleeps the whole time even when signals arrive; a break that arrives
    // meanwhile stays pending for the next call into the platform.
    void sleepMs(int ms) override;
    LocalTime localTime() override;
};

}  // namespace platform
