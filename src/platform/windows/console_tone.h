// The tone cues through Beep. A cue is a start, a wait and a silence; Beep
// plays for a given time, so the start only notes the frequency and the wait
// that follows plays it.
#pragma once

#include <windows.h>

namespace platform {

// The tone started and not yet silenced; 0 for silence.
void setConsoleToneHz(int hz);
int consoleToneHz();
// Plays hz for ms in short pieces, stopping early once `stop` is set.
void playConsoleTone(int hz, int ms, HANDLE stop);

}  // namespace platform
