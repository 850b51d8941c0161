// Counts of the console's calls that touch the screen, kept by the test and
// fuzz programs alone, so that they can hold the window kit to its "whole
// strings and whole rectangles" drawing rules. The program counts nothing:
// these programs are linked with every such call wrapped (console_calls.cpp,
// cmake/console_calls.cmake), whichever library makes it.
#pragma once

namespace testsupport {

struct ConsoleCalls {
    long stringWrites = 0;  // conPuts, conPutsLiteral, conPrintf
    long rectReads = 0;     // conGetText (accepted or not)
    long rectWrites = 0;    // conPutText (accepted or not)
};

// The counts since the program began or since a test set them to {}; a
// TestPlatform starts them again from nothing.
ConsoleCalls& consoleCalls();

}  // namespace testsupport
