// A C library heap that fails on request, preloaded into the real program
// (LD_PRELOAD) by the out-of-memory tests. Every allocation of the process
// is counted from its first, the dynamic loader's and the C++ runtime's
// before main included, and every path to the heap is covered: operator new,
// the C library's own (stdio buffers, strdup, getpwuid, opendir) and the
// C++ runtime's exception objects.
//
//   CULLWARD_FAIL_ALLOCATION=k   allocation k (0 for the first) fails
//   CULLWARD_FAIL_MODE=once      only that one fails, the heap is fine after
//   CULLWARD_FAIL_MODE=exhausted the heap can grow no more from k on: a
//                                request is met only from what was freed
//                                since, as a heap at its limit reuses it
//   CULLWARD_FAIL_FIRST=1        the process's first allocation fails too:
//                                the C++ runtime's emergency pool for
//                                exceptions, taken at start, is then missing
//   CULLWARD_ALLOCATION_COUNT=path  the number of allocations made, and of
//                                those refused, are written there when the
//                                process exits
//
// Nothing here may allocate, nor call anything that might: the environment
// is read with getenv, the count written with open and write.
#include <errno.h>
#include <fcntl.h>
#include <malloc.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* block);
}

namespace {

enum class Mode { Off, Once, Exhausted };

bool gRead = false;
Mode gMode = Mode::Off;
long gFailAt = -1;
long gMade = 0;
long gRefused = 0;
bool gFailFirst = false;
bool gFailing = false;   // exhausted, from the failure on
size_t gFreedSince = 0;  // bytes the exhausted heap may still give out
const char* gCountPath = nullptr;

void readSettings() {
    if (gRead)
        return;
    gRead = true;
    const char* at = getenv("CULLWARD_FAIL_ALLOCATION");
    const char* mode = getenv("CULLWARD_FAIL_MODE");
    gCountPath = getenv("CULLWARD_ALLOCATION_COUNT");
    const char* first = getenv("CULLWARD_FAIL_FIRST");
    gFailFirst = first != nullptr && strcmp(first, "1") == 0;
    if (at == nullptr || mode == nullptr)
        return;
    gFailAt = strtol(at, nullptr, 10);
    if (strcmp(mode, "once") == 0)
        gMode = Mode::Once;
    else if (strcmp(mode, "exhausted") == 0)
        gMode = Mode::Exhausted;
}

bool decide(long index, size_t size) {
    if (index == 0 && gFailFirst)
        return true;
    if (gMode == Mode::Off)
        return false;
    if (gMode == Mode::Once)
        return index == gFailAt;
    if (index == gFailAt)
        gFailing = true;
    return gFailing && size > gFreedSince;
}

// Whether a request for size bytes is refused; counts it.
bool refused(size_t size) {
    readSettings();
    const bool no = decide(gMade++, size);
    if (no)
        ++gRefused;
    return no;
}

// What a block given out while the heap is exhausted takes from what was freed.
void* granted(void* block) {
    if (block != nullptr && gFailing) {
        const size_t taken = malloc_usable_size(block);
        gFreedSince = taken > gFreedSince ? 0 : gFreedSince - taken;
    }
    return block;
}

void* noMemory() {
    errno = ENOMEM;
    return nullptr;
}

void writeCount() {
    if (gCountPath == nullptr)
        return;
    const int fd = open(gCountPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    char text[48];
    const int length = snprintf(text, sizeof text, "%ld %ld\n", gMade, gRefused);
    if (length > 0)
        (void)!write(fd, text, static_cast<size_t>(length));
    close(fd);
}

struct CountAtExit {
    ~CountAtExit() { writeCount(); }
} gCountAtExit;

}  // namespace

extern "C" {

void* malloc(size_t size) {
    if (refused(size))
        return noMemory();
    return granted(__libc_malloc(size));
}

void* calloc(size_t count, size_t size) {
    if (size != 0 && count > static_cast<size_t>(-1) / size)
        return noMemory();
    if (refused(count * size))
        return noMemory();
    return granted(__libc_calloc(count, size));
}

void* realloc(void* block, size_t size) {
    if (block == nullptr)
        return malloc(size);
    if (size == 0) {
        free(block);
        return nullptr;
    }
    const size_t had = malloc_usable_size(block);
    if (refused(size > had ? size - had : 0))
        return noMemory();
    if (gFailing)
        gFreedSince += had;
    return granted(__libc_realloc(block, size));
}

void free(void* block) {
    if (block == nullptr)
        return;
    if (gFailing)
        gFreedSince += malloc_usable_size(block);
    __libc_free(block);
}

void* memalign(size_t alignment, size_t size) {
    if (refused(size))
        return noMemory();
    return granted(__libc_memalign(alignment, size));
}

void* aligned_alloc(size_t alignment, size_t size) {
    return memalign(alignment, size);
}

int posix_memalign(void** out, size_t alignment, size_t size) {
    void* block = memalign(alignment, size);
    if (block == nullptr)
        return ENOMEM;
    *out = block;
    return 0;
}

void* valloc(size_t size) {
    return memalign(static_cast<size_t>(sysconf(_SC_PAGESIZE)), size);
}

void* pvalloc(size_t size) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return memalign(page, (size + page - 1) / page * page);
}

}  // extern "C"
