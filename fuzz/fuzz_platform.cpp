#include "fuzz_platform.h"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/console.h"
#include "platform/display.h"
#include "platform/files.h"
#include "platform/runtime.h"

namespace fuzzsupport {
namespace {

class NullDisplay : public platform::Display {
  public:
    void present(const platform::ScreenCells&, int, int, bool) override {}
    void bell() override {}
    void toneStart(int) override {}
    void toneStop() override {}
    void shutdown(const platform::ScreenCells&) override {}
};

class NoKeys : public platform::KeyInput {
  public:
    bool keyWaiting() override { return false; }
    uint16_t readKey() override { return 0; }
};

class VirtualClock : public platform::Clock {
  public:
    int64_t monotonicMs() override { return nowMs; }
    void sleepMs(int ms) override {
        if (ms > 0) {
            nowMs += ms;
            waited += ms;
        }
    }
    platform::LocalTime localTime() override { return {1, 15, 105, 8, 5}; }
    int64_t nowMs = 0;
    int64_t waited = 0;
};

NullDisplay gDisplay;
NoKeys gKeys;
VirtualClock gClock;

}  // namespace

void resetPlatform() {
    platform::installBackends({&gDisplay, &gKeys, &gClock});
    platform::consoleReset();
    platform::faults::reset();
    platform::failAllocationsAfter(-1);
    gClock.waited = 0;
}

int64_t waitedMs() {
    return gClock.waited;
}

ScratchDir::ScratchDir() {
    std::string pattern = "/tmp/cullward-fuzz-XXXXXX";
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
