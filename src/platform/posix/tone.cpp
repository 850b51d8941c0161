#include "platform/posix/tone.h"

#include <sys/ioctl.h>

#include <utility>

#if defined(__linux__)
#include <linux/kd.h>
#endif

namespace platform {
ToneCue::ToneCue(Speaker speaker, std::function<void()> bell)
    : speaker_(std::move(speaker)), bell_(std::move(bell)) {}

void ToneCue::start(int hz) {
    if (hz <= 0) {
        stop();
        return;
    }
    if (speaker_ && speaker_(hz)) {
        silent_ = false;
        return;
    }
    if (silent_ && bell_)
        bell_();
    silent_ = false;
}

void ToneCue::stop() {
    if (speaker_)
        speaker_(0);
    silent_ = true;
}

ToneCue::Speaker consoleSpeaker(int fd) {
#if defined(__linux__)
    // The PC's timer input clock; the speaker's divisor is this over the pitch.
    constexpr long TIMER_HZ = 1193180;
    // Asking for silence is the harmless probe: it fails on anything but a
    // virtual console we may drive.
    if (fd < 0 || ioctl(fd, KIOCSOUND, 0) != 0)
        return {};
    return [fd](int hz) {
        long divisor = 0;
        if (hz > 0) {
            divisor = TIMER_HZ / hz;
            if (divisor > 0xFFFF)
                divisor = 0xFFFF;
            if (divisor < 1)
                divisor = 1;
        }
        return ioctl(fd, KIOCSOUND, divisor) == 0;
    };
#else
    (void)fd;
    return {};
#endif
}

}  // namespace platform
