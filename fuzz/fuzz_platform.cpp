#include "fuzz_platform.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/console.h"
#include "platform/display.h"
#include "platform/files.h"
#include "platform/memory_platform.h"
#include "platform/runtime.h"
#include "platform/system_calls.h"
#include "support/console_calls.h"

namespace fuzzsupport {
namespace {

// One platform for the whole process: frames are not kept (a target never
// looks at them), and no key is ever waiting.
platform::MemoryPlatform& fuzzPlatform() {
    static platform::MemoryPlatform installed;
    installed.display.keepFrames = false;
    return installed;
}

}  // namespace

void resetPlatform() {
    platform::MemoryPlatform& p = fuzzPlatform();
    platform::installBackends({&p.display, &p.keys, &p.clock});
    platform::consoleReset();
    testsupport::consoleCalls() = {};
    platform::detail::systemCalls = platform::detail::SYSTEM_CALLS;
    p.clock.waitsMs.clear();
    p.display.tones.clear();
    p.keys.queue.clear();
}

int64_t waitedMs() {
    int64_t total = 0;
    for (const int ms : fuzzPlatform().clock.waitsMs)
        total += ms > 0 ? ms : 0;
    return total;
}

// A target makes and removes files for every input, and the purge flushes each
// file it rewrites: on a disk that flush is most of an input's time. Memory
// keeps the same semantics for everything a target checks, at a fraction of it.
static std::string scratchParent() {
    if (::access("/dev/shm", W_OK | X_OK) == 0)
        return "/dev/shm";
    return "/tmp";
}

ScratchDir::ScratchDir() {
    std::string pattern = scratchParent() + "/cullward-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string ScratchDir::file(std::string_view relative) const {
    return path_ + "/" + std::string(relative);
}

void ScratchDir::clear() const {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(path_, ec))
        std::filesystem::remove_all(entry.path(), ec);
    platform::clearNameCache();
}

void ScratchDir::makeDir(std::string_view relative) const {
    std::error_code ec;
    std::filesystem::create_directories(file(relative), ec);
}

void ScratchDir::write(std::string_view relative, std::string_view bytes) const {
    std::ofstream out(file(relative), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        fail("cannot write a scratch file");
}

bool ScratchDir::read(std::string_view relative, std::string& bytes) const {
    std::ifstream in(file(relative), std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

bool ScratchDir::exists(std::string_view relative) const {
    std::error_code ec;
    return std::filesystem::exists(file(relative), ec);
}

std::size_t ScratchDir::entries(std::string_view relative) const {
    std::error_code ec;
    std::size_t n = 0;
    for (auto it = std::filesystem::directory_iterator(file(relative), ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        ++n;
    return n;
}

std::string ByteReader::take(std::size_t n) {
    const std::size_t k = n < size_ - at_ ? n : size_ - at_;
    std::string s(reinterpret_cast<const char*>(data_ + at_), k);
    at_ += k;
    return s;
}

void fail(const char* what) {
    std::fprintf(stderr, "fuzz property broken: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

}  // namespace fuzzsupport
