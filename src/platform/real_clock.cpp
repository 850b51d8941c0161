#include "platform/real_clock.h"

#include <cerrno>
#include <ctime>

namespace platform {

int64_t RealClock::monotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void RealClock::sleepMs(int ms) {
    if (ms <= 0)
        return;
    timespec left{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    // The signal handlers only note what happened, so an interrupted sleep
    // just sleeps on for the rest of its time.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

LocalTime RealClock::localTime() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    return {tm.tm_mon + 1, tm.tm_mday, tm.tm_year, tm.tm_hour, tm.tm_min};
}

}  // namespace platform
