// The walk over every area of the host's area directory, for GLOBAL blocks.
#pragma once

#include <array>
#include <string>

// 0 the end of the directory was reached, 1 an area ended the walk, 2 the
// directory did not open.
int enumerateAllAreas();
// On success the buffer is overwritten with the working copy's name.
void makeWorkingCopy(std::array<char, 100>& pathBuffer);
// BbsRoot + "TOLVANE\$$CW$$.$$$": where makeWorkingCopy puts the copy, and
// what the exit handler deletes.
std::string workingCopyPath();
