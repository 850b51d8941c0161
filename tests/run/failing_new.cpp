// A replacement of the global operator new and delete for this test program
// (a translation unit of its own, so that no caller sees malloc behind it).
#include "run/failing_new.h"

#include <cstdlib>
#include <new>

namespace {

long gBeforeFailure = -1;  // allocations still to go; negative: none fails
bool gFromThenOn = false;
long gMade = 0;

bool allocationFails() {
    ++gMade;
    if (gBeforeFailure < 0)
        return false;
    if (gBeforeFailure > 0) {
        --gBeforeFailure;
        return false;
    }
    if (!gFromThenOn)
        gBeforeFailure = -1;
    return true;
}

}  // namespace

namespace testhelp {

void failAllocation(long count, bool fromThenOn) {
    gBeforeFailure = count;
    gFromThenOn = fromThenOn;
}

long allocationsMade() {
    return gMade;
}

}  // namespace testhelp

void* operator new(std::size_t size) {
    if (allocationFails())
        throw std::bad_alloc();
    if (void* block = std::malloc(size == 0 ? 1 : size))
        return block;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size) {
    return ::operator new(size);
}

void operator delete(void* block) noexcept {
    std::free(block);
}

void operator delete[](void* block) noexcept {
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}

void operator delete[](void* block, std::size_t) noexcept {
    std::free(block);
}
