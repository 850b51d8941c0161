// The alert box for error messages and the tone cues.
#pragma once

#include <cstdint>

// Red double-framed box (15,3)-(65,10) with a black shadow; leaves its interior
// as the active window, cursor at its top-left, yellow on red.
void showAlertBox();
// Cue 1 and 2 fall, 3 rises, any other number sweeps down from 800 Hz.
void playToneCue(int16_t cue);
