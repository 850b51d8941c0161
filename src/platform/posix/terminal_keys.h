// Keys from stdin. On a terminal: raw input, decoded from the terminal's
// key sequences. From a pipe or file: the same decoding over the bytes, one
// key per readKey, nothing waiting once the input has ended. With no stdin at
// all: no keys.
//
// keyWaiting is asked once per record of a scan, so while nothing has come
// it makes no system call: a terminal, pipe or socket tells of new bytes by
// signal (InputSignal), and a regular file is read ahead in large pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/display.h"
#include "platform/key_decoder.h"
#include "platform/posix/input_signal.h"
#include "platform/posix/terminfo.h"

namespace platform {

class TerminalKeys : public KeyInput {
  public:
    enum class Source { Terminal, Stream, File, None };

    // fd is read, never closed. A terminal is put into raw input until the
    // object goes (or the process exits). terminalKeys are the sequences the
    // terminal's terminfo entry gives for F1..F3.
    TerminalKeys(int fd, Clock& clock, const FunctionKeyStrings& terminalKeys = {});
    ~TerminalKeys() override;
    TerminalKeys(const TerminalKeys&) = delete;
    TerminalKeys& operator=(const TerminalKeys&) = delete;

    bool keyWaiting() override;
    uint16_t readKey() override;
    bool quietUntilSignalled() const override;

    Source source() const { return source_; }
    // True when new bytes are told by signal, so an idle poll costs nothing.
    bool signalled() const { return notice_ && notice_->armed(); }

  private:
    enum class Step { More, Done };

    bool inputMayWait();
    void settlePending();
    void drainTerminal();
    Step readTerminalOnce();
    void pullStream();
    Step readStreamOnce();
    void pullFile();
    bool readFileAhead();
    bool waitForInput(int timeoutMs);

    int fd_;
    Clock& clock_;
    Source source_ = Source::None;
    KeyDecoder decoder_;
    std::optional<InputSignal> notice_;
    // Bytes may be waiting that have not been read: at the start (typed
    // before it), after a signal, and while a read stopped short of the end.
    bool unread_ = true;
    bool ended_ = false;           // end of the stream, or the terminal hung up
    std::vector<char> fileBytes_;  // a regular file's bytes read ahead
    std::size_t fileAt_ = 0;       // the next of them to decode
};

}  // namespace platform
