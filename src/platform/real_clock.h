// The system's clock: monotonic milliseconds, real sleeps, local time.
#pragma once

#include "platform/display.h"

namespace platform {

class RealClock : public Clock {
  public:
    int64_t monotonicMs() override;
    // Sleeps in short slices, asking wake() after each and after every
    // signal, so a stop ends the sleep within a slice even when its signal
    // came just before a slice began.
    void sleepMs(int ms, const std::function<bool()>& wake) override;
    LocalTime localTime() override;
};

}  // namespace platform
