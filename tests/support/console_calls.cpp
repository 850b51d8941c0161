// The wrappers that count the console's screen calls (console_calls.h). A
// program that counts them is linked with the linker's --wrap of each call's
// linker name (cmake/console_calls.cmake, which spells the names once and
// hands them here as CW_CALL_*): every call of platform::conPuts in it, the
// window kit's included, reaches __wrap_<name> here, which counts it and
// makes the console's own call, __real_<name>.
#include "support/console_calls.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

namespace testsupport {

ConsoleCalls& consoleCalls() {
    static ConsoleCalls counts;
    return counts;
}

}  // namespace testsupport

// Named by their linker names (an asm label is how C++ names a symbol no
// declaration mangles to); each has the signature of its console call.
namespace consolewraps {

void realPuts(const char* text) __asm__("__real_" CW_CALL_PUTS);
void realPutsLiteral(const char* text) __asm__("__real_" CW_CALL_PUTS_LITERAL);
void realPrintf(const char* format, ...) __asm__("__real_" CW_CALL_PRINTF);
bool realGetText(int left, int top, int right, int bottom,
                 std::span<uint8_t> pairs) __asm__("__real_" CW_CALL_GET_TEXT);
bool realPutText(int left, int top, int right, int bottom,
                 std::span<const uint8_t> pairs) __asm__("__real_" CW_CALL_PUT_TEXT);

void wrapPuts(const char* text) __asm__("__wrap_" CW_CALL_PUTS);
void wrapPutsLiteral(const char* text) __asm__("__wrap_" CW_CALL_PUTS_LITERAL);
void wrapPrintf(const char* format, ...) __asm__("__wrap_" CW_CALL_PRINTF)
    __attribute__((format(printf, 1, 2)));
bool wrapGetText(int left, int top, int right, int bottom,
                 std::span<uint8_t> pairs) __asm__("__wrap_" CW_CALL_GET_TEXT);
bool wrapPutText(int left, int top, int right, int bottom,
                 std::span<const uint8_t> pairs) __asm__("__wrap_" CW_CALL_PUT_TEXT);

void wrapPuts(const char* text) {
    ++testsupport::consoleCalls().stringWrites;
    realPuts(text);
}

void wrapPutsLiteral(const char* text) {
    ++testsupport::consoleCalls().stringWrites;
    realPutsLiteral(text);
}

// A C function cannot hand its variable arguments on, so the text is
// expanded here and given to the console's own conPrintf whole, as the
// argument of "%s": it draws it exactly as it would have drawn the caller's
// format (a NUL from %c ends the text either way). A format the C library
// cannot expand is, as there, counted and drawn as nothing.
void wrapPrintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list probe;
    va_copy(probe, args);
    const int needed = std::vsnprintf(nullptr, 0, format, probe);
    va_end(probe);
    if (needed < 0) {
        va_end(args);
        return;
    }
    std::vector<char> text(static_cast<std::size_t>(needed) + 1);
    std::vsnprintf(text.data(), text.size(), format, args);
    va_end(args);
    ++testsupport::consoleCalls().stringWrites;
    realPrintf("%s", text.data());
}

bool wrapGetText(int left, int top, int right, int bottom, std::span<uint8_t> pairs) {
    ++testsupport::consoleCalls().rectReads;
    return realGetText(left, top, right, bottom, pairs);
}

bool wrapPutText(int left, int top, int right, int bottom, std::span<const uint8_t> pairs) {
    ++testsupport::consoleCalls().rectWrites;
    return realPutText(left, top, right, bottom, pairs);
}

}  // namespace consolewraps
