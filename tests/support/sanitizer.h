// CULLWARD_TEST_UNDER_SANITIZER is defined when the tests are built with
// AddressSanitizer (clang and GCC say so differently): tests that count or
// fail allocations skip or sample there, since the sanitizer's own
// allocator takes over the heap.
#pragma once

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CULLWARD_TEST_UNDER_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(CULLWARD_TEST_UNDER_SANITIZER)
#define CULLWARD_TEST_UNDER_SANITIZER 1
#endif
