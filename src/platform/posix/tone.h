// The speaker as far as a terminal can have one: the PC speaker on a Linux
// virtual console, else one terminal bell at the start of each cue.
#pragma once

#include <functional>

namespace platform {

class ToneCue {
  public:
    // Sounds hz (0: silence); false when it could not.
    using Speaker = std::function<bool(int hz)>;

    // With no speaker, each cue (a start after silence) rings the bell once.
    ToneCue(Speaker speaker, std::function<void()> bell);
    void start(int hz);
    void stop();

  private:
    Speaker speaker_;
    std::function<void()> bell_;
    bool silent_ = true;
};

// The PC speaker through the console's KIOCSOUND when the kernel allows it on
// fd; an empty Speaker elsewhere (a terminal emulator, ssh, no permission).
ToneCue::Speaker consoleSpeaker(int fd);

}  // namespace platform
