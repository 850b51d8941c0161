/*
 * Keeps one tone frequency for the process, 0 for silence and otherwise held within Beep's limits
 * (5 becomes 37), and plays tones through Beep.
 */
#include "platform/windows/console_tone.h"

#include <algorithm>

namespace platform {
namespace {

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

bool playConsoleTone(int hz, DWORD ms) {
    return ::Beep(static_cast<DWORD>(hz), ms) != 0;
}

}  // namespace platform
