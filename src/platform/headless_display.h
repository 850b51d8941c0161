// The display when stdout is not a terminal (cron, a pipe): nothing while the
// program runs, then the final screen as 25 lines of UTF-8 text, without any
// escape sequence. That is what a cron mail shows.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/display.h"

namespace platform {

class HeadlessDisplay : public Display {
  public:
    explicit HeadlessDisplay(std::function<void(std::string_view)> write);
    // Writing to a descriptor.
    explicit HeadlessDisplay(int fd);

    void present(const ScreenCells&, int, int, bool) override {}
    void bell() override {}
    void toneStart(int) override {}
    void toneStop() override {}
    void shutdown(const ScreenCells& cells) override;
    bool drawsScreen() const override { return false; }

    // Each row's glyphs with trailing blanks removed, "\n" after each row.
    static std::string screenText(const ScreenCells& cells);

  private:
    std::function<void(std::string_view)> write_;
    bool written_ = false;
};

}  // namespace platform
