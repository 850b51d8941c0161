#include "platform/windows/console_tone.h"

#include <algorithm>

namespace platform {
namespace {

// Short enough that a break ends a long cue at once, long enough that the
// pieces sound as one tone.
constexpr int TONE_PIECE_MS = 100;
// What Beep accepts.
constexpr int LOWEST_HZ = 37;
constexpr int HIGHEST_HZ = 32767;

int gToneHz = 0;

}  // namespace

void setConsoleToneHz(int hz) {
    gToneHz = hz > 0 ? std::clamp(hz, LOWEST_HZ, HIGHEST_HZ) : 0;
}

int consoleToneHz() {
    return gToneHz;
}

void playConsoleTone(int hz, int ms, HANDLE stop) {
    const ULONGLONG end = ::GetTickCount64() + static_cast<ULONGLONG>(ms);
    for (;;) {
        const ULONGLONG now = ::GetTickCount64();
        if (now >= end || ::WaitForSingleObject(stop, 0) == WAIT_OBJECT_0)
            return;
        const DWORD piece = static_cast<DWORD>(std::min<ULONGLONG>(end - now, TONE_PIECE_MS));
        // No sound device (a server, Wine without audio): wait instead.
        if (::Beep(static_cast<DWORD>(hz), piece) == 0)
            ::WaitForSingleObject(stop, piece);
    }
}

}  // namespace platform
