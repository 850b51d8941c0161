/*
 * Defines the run's shared globals once.
 */
#include "run/run_state.h"

RunOptions runOptions;
std::string BbsRoot;
// Volatile, so each poll rereads memory.
volatile int abortRequested = 0;
TextWindow titleBar;
TextWindow statusPanel;
bool runWindowsCreated = false;
platform::TextStream activityLog;
