// Keys from stdin. On a terminal: raw input, decoded from the terminal's
// key sequences. From a pipe or file: the same decoding over the bytes, one
// key per readKey, nothing waiting once the input has ended. With no stdin at
// all: no keys.
#pragma once

#include <cstdint>

#include "platform/display.h"
#include "platform/key_decoder.h"
#include "platform/terminfo.h"

namespace platform {

class TerminalKeys : public KeyInput {
  public:
    enum class Source { Terminal, Stream, None };

    // fd is read, never closed. A terminal is put into raw input until the
    // object goes (or the process exits). terminalKeys are the sequences the
    // terminal's terminfo entry gives for F1..F3.
    TerminalKeys(int fd, Clock& clock, const FunctionKeyStrings& terminalKeys = {});
    ~TerminalKeys() override;
    TerminalKeys(const TerminalKeys&) = delete;
    TerminalKeys& operator=(const TerminalKeys&) = delete;

    bool keyWaiting() override;
    uint16_t readKey() override;

    Source source() const { return source_; }

  private:
    void drainTerminal();
    void pullStream();
    bool waitForInput(int timeoutMs);

    int fd_;
    Clock& clock_;
    Source source_ = Source::None;
    KeyDecoder decoder_;
    bool ended_ = false;  // end of the stream, or the terminal hung up
};

}  // namespace platform
