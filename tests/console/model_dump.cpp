// The console model's cells of a real run, for the Windows console test: the
// run is the program's own (switches, rule file, files on the disk), on the
// in-memory display and virtual clock, and what it writes is the screen as
// it stood at the first long pause (an alert shown) and at the end, each as 25
// rows of 80 "GLYPH:ATTR" cells (the glyph's code point and the attribute
// without its blink bit, in hex), as the console reader writes them.
#include <cstdio>
#include <functional>

#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/memory_platform.h"
#include "platform/runtime.h"
#include "run/run_context.h"
#include "run/run_control.h"

namespace {

void writeCells(const char* title, const platform::ScreenCells& cells) {
    std::printf("%s\n", title);
    for (int row = 0; row < platform::SCREEN_HEIGHT; ++row) {
        for (int col = 0; col < platform::SCREEN_WIDTH; ++col) {
            const platform::Cell& cell = cells[static_cast<std::size_t>(row * 80 + col)];
            std::printf("%s%04X:%02X", col == 0 ? "" : " ",
                        static_cast<unsigned>(platform::CP437_GLYPHS[cell.ch]), cell.attr & 0x7F);
        }
        std::printf("\n");
    }
}

// An alert's pause; the tone cues' steps are shorter.
constexpr int LONG_PAUSE_MS = 1000;

class FirstPauseClock : public platform::VirtualClock {
  public:
    void sleepMs(int ms, const std::function<bool()>& wake) override {
        if (!paused && display != nullptr && ms >= LONG_PAUSE_MS) {
            paused = true;
            writeCells("PAUSE", display->lastPresented);
        }
        VirtualClock::sleepMs(ms, wake);
    }
    platform::MemoryDisplay* display = nullptr;
    bool paused = false;
};

class FinalScreen : public platform::MemoryDisplay {
  public:
    using MemoryDisplay::MemoryDisplay;
    void shutdown(const platform::ScreenCells& cells) override {
        MemoryDisplay::shutdown(cells);
        writeCells("FINAL", cells);
    }
};

}  // namespace

int main(int argc, char** argv) {
    platform::consoleReset();
    static FirstPauseClock clock;
    static FinalScreen display(clock);
    static platform::ScriptedKeys keys;
    clock.display = &display;
    platform::installBackends({&display, &keys, &clock});
    static RunContext context;
    parseSwitches(argc, argv, context.options);
    platform::exitProcess(runCullward(context));
}
