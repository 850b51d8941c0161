// The run tests' own global operator new: it counts every allocation and
// can make a chosen one fail with std::bad_alloc, as a heap that runs out.
#pragma once

namespace testhelp {

// The allocation `count` allocations from now fails; with fromThenOn, every
// one after it too. A negative count turns failures off.
void failAllocation(long count, bool fromThenOn);
// Allocations made since the program started.
long allocationsMade();

}  // namespace testhelp
