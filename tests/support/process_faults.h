// What the platform's runtime meets from outside, brought about by tests: a
// signal that asks for a break, and a heap that refuses the window kit's
// blocks (through the system's table of calls, platform/system_calls.h).
#pragma once

#include <csignal>

namespace processfaults {

// As if the signal (SIGINT, SIGTERM or SIGHUP) had arrived: noted exactly as
// the signal handlers note it, handled at the next console, key or wait call.
void raiseBreak(int signal = SIGINT);
// The next `count` heap blocks (heapAlloc) succeed, the ones after fail as an
// exhausted heap does. A negative count turns failures off.
void failHeapBlocksAfter(long count);

}  // namespace processfaults
