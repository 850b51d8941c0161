// The in-memory platform for unit tests, with readers of the screen's cells,
// and temporary directories.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/display.h"
#include "platform/memory_platform.h"

namespace testsupport {

using VirtualClock = platform::VirtualClock;
using ToneEvent = platform::ToneEvent;
using TestDisplay = platform::MemoryDisplay;
using ScriptedKeys = platform::ScriptedKeys;

// The in-memory platform with readers of the console model's cells. Made,
// it starts the counts of the console's calls (console_calls.h) again from
// nothing, as it starts the console from its power-on state.
class TestPlatform : public platform::MemoryPlatform {
  public:
    TestPlatform();
    // Absolute 1-based screen positions, read from the console model.
    static platform::Cell cell(int col, int row);
    static uint8_t ch(int col, int row) { return cell(col, row).ch; }
    static uint8_t attr(int col, int row) { return cell(col, row).attr; }
    // The CP437 bytes of columns fromCol..toCol of a row.
    static std::string rowText(int row, int fromCol = 1, int toCol = platform::SCREEN_WIDTH);
    // Fill the whole screen with one character and attribute (a recognisable background).
    static void fillScreen(uint8_t ch, uint8_t attr);
};

// A temporary directory removed with everything in it at the end of the test.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // path() + "/" + relative
    std::string file(const std::string& relative) const;
    void write(const std::string& relative, const std::string& bytes) const;
    std::string read(const std::string& relative) const;
    bool exists(const std::string& relative) const;
    void makeDir(const std::string& relative) const;
    // Names in a directory (relative), sorted.
    std::vector<std::string> list(const std::string& relative = "") const;

  private:
    std::string path_;
};

// The emulator the tests run under ("qemu-aarch64-static"), as the cross test
// runner names it in CULLWARD_EMULATED; empty on the machine's own processor.
std::string emulator();

}  // namespace testsupport
