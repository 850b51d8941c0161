// The tone cues through Beep. A cue is a start, a wait and a silence; Beep
// plays for a given time, so the start only notes the frequency and the wait
// that follows plays it.
#pragma once

#include <windows.h>

namespace platform {

// The tone started and not yet silenced; 0 for silence.
void setConsoleToneHz(int hz);
int consoleToneHz();
// Plays hz for ms; false when there is no sound device to play it on (a
// server, Wine without audio), and nothing waited.
bool playConsoleTone(int hz, DWORD ms);

}  // namespace platform
