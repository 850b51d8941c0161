// The standard descriptors a run was started without. A file opened while
// fd 0, 1 or 2 is closed takes that number, and then the keys are read from
// it, the screen written at exit goes into it, and the notes said on stderr
// land in it: a header file or the activity log would be overwritten with
// screen text. So each closed one is opened on /dev/null before the program
// opens anything else.
#pragma once

namespace platform {

// The standard descriptors' numbers, the same on every system this builds for.
inline constexpr int STANDARD_INPUT = 0;
inline constexpr int STANDARD_OUTPUT = 1;
inline constexpr int STANDARD_ERROR = 2;

// False when a closed one could not be given /dev/null; nothing the program
// opens after that would be safe.
bool openMissingStandardDescriptors();

// True when both descriptors are terminals (consoles), and the same one: a
// line said on the second would land on the screen drawn on the first.
bool sameTerminal(int outFd, int errFd);

}  // namespace platform
