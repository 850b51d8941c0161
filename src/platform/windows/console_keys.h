// Keys on Windows. From a console: ReadConsoleInputW, whose virtual scan
// codes are the BIOS scan codes, so each key press becomes the BIOS key word
// (scan code high, CP437 character low) without any table; line input and
// echo are off for the run and Ctrl-C stays a break (the control handler's).
// From a pipe or a file: the bytes decoded as a terminal's would be, one key
// per readKey, nothing waiting once the input has ended. Otherwise no keys.
#pragma once

#include <windows.h>

#include <cstdint>
#include <deque>

#include "platform/display.h"
#include "platform/key_decoder.h"

namespace platform {

// The BIOS key word of one console key press, or 0 for a press that gives
// none (a shift key on its own). `controlKeys` is the event's dwControlKeyState.
uint16_t biosKeyWord(WORD scanCode, WCHAR unicodeChar, DWORD controlKeys);

class ConsoleKeys : public KeyInput {
  public:
    enum class Source { Console, Pipe, File, None };

    ConsoleKeys(HANDLE in, Clock& clock);
    ~ConsoleKeys() override;
    ConsoleKeys(const ConsoleKeys&) = delete;
    ConsoleKeys& operator=(const ConsoleKeys&) = delete;

    bool keyWaiting() override;
    uint16_t readKey() override;
    Source source() const { return source_; }

  private:
    bool takeConsoleEvents(bool wait);
    bool takeBytes(bool wait);

    HANDLE in_;
    Clock& clock_;
    Source source_ = Source::None;
    DWORD savedMode_ = 0;
    int64_t lastAskMs_ = -1;
    bool ended_ = false;
    KeyDecoder decoder_;
    std::deque<uint16_t> keys_;
};

}  // namespace platform
