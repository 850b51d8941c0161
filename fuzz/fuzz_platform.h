// The platform the fuzz targets run on: the unit tests' in-memory platform,
// keeping no frames, with no keys, its virtual clock making alert pauses and
// tones cost no time.
// Also a scratch directory per process and a small reader that takes the
// choices of one run from the front of the fuzzer's input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fuzzsupport {

// Installs the null backends (once) and puts the console back to its
// power-on state, its call counts (support/console_calls.h) at nothing.
// Call at the start of every input.
void resetPlatform();
// Milliseconds the code under test asked to wait since the last reset.
int64_t waitedMs();

// One directory under /tmp for the whole process, emptied by clear() and
// removed when the process ends normally.
class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    // Host path, without a trailing slash.
    const std::string& path() const { return path_; }
    std::string file(std::string_view relative) const;
    // Removes everything inside; also forgets the file layer's name cache.
    void clear() const;
    void makeDir(std::string_view relative) const;
    void write(std::string_view relative, std::string_view bytes) const;
    // The file's bytes; nullopt-like empty + false when it does not exist.
    bool read(std::string_view relative, std::string& bytes) const;
    bool exists(std::string_view relative) const;
    // Number of entries in a directory (0 when it does not exist).
    std::size_t entries(std::string_view relative) const;

  private:
    std::string path_;
};

// Takes fixed-size choices from the front of the input; once the input is
// used up every choice is 0. The rest is what is left after the choices.
class ByteReader {
  public:
    ByteReader(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    uint8_t u8() { return at_ < size_ ? data_[at_++] : 0; }
    int16_t i16() {
        const uint8_t lo = u8();
        const uint8_t hi = u8();
        return static_cast<int16_t>(static_cast<uint16_t>(lo | hi << 8));
    }
    // Up to n bytes as a string.
    std::string take(std::size_t n);
    std::string rest() { return take(size_ - at_); }
    std::size_t remaining() const { return size_ - at_; }

  private:
    const uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// Stops the fuzzer with a message naming the broken property (a crash that
// libFuzzer reports and saves the input for).
[[noreturn]] void fail(const char* what);
inline void check(bool ok, const char* what) {
    if (!ok)
        fail(what);
}

}  // namespace fuzzsupport
