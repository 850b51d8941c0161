// The alert box the run's error messages are written into, and the speaker
// cues that go with them.
#include "screens/alert.h"

#include "platform/console.h"
#include "platform/runtime.h"
#include "winkit/colors.h"
#include "winkit/screen_window.h"

namespace {

// A cue is a run of tones a fixed step apart, sounded while the frequency
// stays on the near side of the limit (above it when falling, below it when
// rising), each held for the same time.
struct ToneRun {
    int startHz;
    int stepHz;
    int limitHz;
    int holdMs;
};

ToneRun toneRunFor(int16_t cue) {
    switch (cue) {
        case 1:
            return {400, -50, 300, 100};
        case 2:
            return {300, -50, 200, 100};
        case 3:
            return {150, 50, 400, 150};
        default:
            return {800, -50, 50, 25};
    }
}

bool beforeLimit(const ToneRun& run, int hz) {
    return run.stepHz < 0 ? hz > run.limitHz : hz < run.limitHz;
}

}  // namespace

void showAlertBox() {
    OpenScreenWindow(15, 3, 65, 10, RED, WHITE, FRAME_DOUBLE, BLACK);
    platform::conTextColor(YELLOW);
}

void playToneCue(int16_t cue) {
    const ToneRun run = toneRunFor(cue);
    for (int hz = run.startHz; beforeLimit(run, hz); hz += run.stepHz) {
        platform::toneStart(hz);
        platform::waitMs(run.holdMs);
    }
    platform::toneStop();
}
