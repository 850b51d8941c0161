// The test's entry for heap blocks: the system's own until failures are set.
#include "support/process_faults.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "platform/break_signal.h"
#include "platform/system_calls.h"

namespace processfaults {
namespace {

long blocksLeft = -1;  // negative: every block is the heap's to give

void allocate(std::vector<uint8_t>& block, std::size_t size) {
    if (blocksLeft == 0)
        throw std::bad_alloc();
    if (blocksLeft > 0)
        --blocksLeft;
    platform::detail::SYSTEM_CALLS.allocate(block, size);
}

}  // namespace

void raiseBreak(int signal) {
    platform::noteBreakSignal(signal);
}

void failHeapBlocksAfter(long count) {
    blocksLeft = count;
    platform::detail::systemCalls.allocate = allocate;
}

}  // namespace processfaults
