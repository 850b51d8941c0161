/*
 * Turns Windows input into BIOS key words, held in one queue that keyWaiting looks at and readKey
 * takes from. The constructor finds out what the input handle is: console events go through
 * biosKeyWord into the queue, while bytes from a pipe or a file pass through the decoder, whose
 * finished keys are moved over before the queue is checked. keyWaiting asks without waiting for
 * input; readKey waits until a key comes or the input has ended. Keys already queued are still
 * handed out after the end.
 */
#include "platform/windows/console_keys.h"

#include <array>

#include "platform/cp437.h"
#include "platform/key_sequences.h"

namespace platform {
namespace {

// A scan asks once per record; the console is asked at most this often, so
// a scan of a large area pays for a few hundred questions, not a million.
constexpr int64_t ASK_INTERVAL_MS = 5;
constexpr DWORD EVENTS_AT_ONCE = 32;
constexpr std::size_t BYTES_AT_ONCE = 512;

// ASCII is the same in both sets, so just the upper half is searched; 0 means the code page has no
// such character.
uint8_t cp437ByteOf(WCHAR c) {
    if (c < 0x80)
        return static_cast<uint8_t>(c);
    for (int b = 0x80; b < 0x100; ++b) {
        if (CP437_GLYPHS[static_cast<std::size_t>(b)] == static_cast<char32_t>(c))
            return static_cast<uint8_t>(b);
    }
    return 0;
}

// The last two codes, 0x5B and 0x5C, are the Windows keys.
bool isModifierScan(WORD scan) {
    // Left and right shift, ctrl, alt, caps, num and scroll lock.
    return scan == 0x2A || scan == 0x36 || scan == 0x1D || scan == 0x38 || scan == 0x3A ||
           scan == 0x45 || scan == 0x46 || scan == 0x5B || scan == 0x5C;
}

// As xterm numbers its modifier parameter: 1 plus shift 1, alt 2, ctrl 4.
int xtermModifier(DWORD controlKeys) {
    // Shift with ctrl gives 1 + 1 + 4 = 6, and 1 stands for no modifier.
    int m = 1;
    if (controlKeys & SHIFT_PRESSED)
        m += 1;
    if (controlKeys & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED))
        m += 2;
    if (controlKeys & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED))
        m += 4;
    return m;
}

}  // namespace

uint16_t biosKeyWord(WORD scanCode, WCHAR unicodeChar, DWORD controlKeys) {
    if (unicodeChar == 0 && isModifierScan(scanCode))
        return 0;
    const uint16_t scan = static_cast<uint16_t>((scanCode & 0xFF) << 8);
    // Scan code 0x1E with the character 0x61 gives 0x1E61. The modifiers are looked at only for
    // keys without a character, such as F1, whose scan code 0x3B gives 0x3B00 when pressed alone.
    if (unicodeChar != 0)
        return static_cast<uint16_t>(scan | cp437ByteOf(unicodeChar));
    const int modifier = xtermModifier(controlKeys);
    return modifier > 1 ? withModifier(scan, modifier) : scan;
}

ConsoleKeys::ConsoleKeys(HANDLE in, Clock& clock) : in_(in), clock_(clock) {
    if (in_ == nullptr || in_ == INVALID_HANDLE_VALUE)
        return;
    // Succeeds for a console handle and fails for redirected input, which is then told apart by
    // its file type.
    if (::GetConsoleMode(in_, &savedMode_) != 0) {
        source_ = Source::Console;
        // Quick edit off too: a click in the window would otherwise hold the
        // run's output until the user pressed a key.
        DWORD mode = savedMode_ | ENABLE_PROCESSED_INPUT | ENABLE_EXTENDED_FLAGS;
        // Clearing quick edit takes effect only together with ENABLE_EXTENDED_FLAGS, set above.
        mode &= ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_MOUSE_INPUT |
                                    ENABLE_WINDOW_INPUT | ENABLE_QUICK_EDIT_MODE);
        ::SetConsoleMode(in_, mode);
        return;
    }
    switch (::GetFileType(in_)) {
        case FILE_TYPE_PIPE:
            source_ = Source::Pipe;
            break;
        case FILE_TYPE_DISK:
            source_ = Source::File;
            break;
        default:
            source_ = Source::None;
            break;
    }
}

ConsoleKeys::~ConsoleKeys() {
    if (source_ == Source::Console)
        ::SetConsoleMode(in_, savedMode_);
}

bool ConsoleKeys::takeConsoleEvents(bool wait) {
    DWORD waiting = 0;
    // ReadConsoleInputW blocks while there is no event, so a call that must not wait asks for the
    // count first.
    if (!wait && (::GetNumberOfConsoleInputEvents(in_, &waiting) == 0 || waiting == 0))
        return false;
    std::array<INPUT_RECORD, EVENTS_AT_ONCE> records{};
    DWORD got = 0;
    if (::ReadConsoleInputW(in_, records.data(), EVENTS_AT_ONCE, &got) == 0) {
        ended_ = true;
        return false;
    }
    for (DWORD i = 0; i < got; ++i) {
        // Key releases and other events are read and thrown away, so a result of true means that
        // events were taken, not that a key was queued.
        if (records[i].EventType != KEY_EVENT || !records[i].Event.KeyEvent.bKeyDown)
            continue;
        const KEY_EVENT_RECORD& k = records[i].Event.KeyEvent;
        const uint16_t word =
            biosKeyWord(k.wVirtualScanCode, k.uChar.UnicodeChar, k.dwControlKeyState);
        // A held key can arrive as one record with a count, which becomes that many key words; a
        // count of 0 is taken as 1.
        for (WORD n = 0; word != 0 && n < std::max<WORD>(k.wRepeatCount, 1); ++n)
            keys_.push_back(word);
    }
    return true;
}

bool ConsoleKeys::takeBytes(bool wait) {
    // Reading an empty pipe would block, so it is peeked at first; a file on disk has no such wait
    // and is read directly.
    if (source_ == Source::Pipe && !wait) {
        DWORD available = 0;
        if (::PeekNamedPipe(in_, nullptr, 0, nullptr, &available, nullptr) == 0) {
            ended_ = true;
            decoder_.finish();
            return false;
        }
        if (available == 0) {
            // The decoder gets the time even when no byte came, and keyWaiting looks for finished
            // keys in it right after.
            decoder_.advanceTo(clock_.monotonicMs());
            return false;
        }
    }
    std::array<char, BYTES_AT_ONCE> bytes{};
    DWORD got = 0;
    // A read that succeeds with no bytes is the end of a file. finish comes before the return so
    // that the callers can still collect what the decoder gives up.
    if (::ReadFile(in_, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) == 0 ||
        got == 0) {
        ended_ = true;
        decoder_.finish();
        return false;
    }
    decoder_.feed(std::string_view(bytes.data(), got), clock_.monotonicMs());
    return true;
}

bool ConsoleKeys::keyWaiting() {
    while (decoder_.hasKey())
        keys_.push_back(decoder_.takeKey());
    if (!keys_.empty())
        return true;
    if (ended_ || source_ == Source::None)
        return false;
    const int64_t now = clock_.monotonicMs();
    // After a question at 100 ms, calls up to 104 answer false without asking and the one at 105
    // asks again, so a new key may be noticed slightly late. A negative lastAskMs_ means nothing
    // was asked yet.
    if (lastAskMs_ >= 0 && now - lastAskMs_ < ASK_INTERVAL_MS)
        return false;
    lastAskMs_ = now;
    if (source_ == Source::Console)
        takeConsoleEvents(false);
    else
        takeBytes(false);
    while (decoder_.hasKey())
        keys_.push_back(decoder_.takeKey());
    return !keys_.empty();
}

uint16_t ConsoleKeys::readKey() {
    for (;;) {
        // Emptied before ended_ is tested, or keys decoded from the last bytes would be lost. The
        // loop is needed because one take may bring no key, as with a key release.
        while (decoder_.hasKey())
            keys_.push_back(decoder_.takeKey());
        if (!keys_.empty()) {
            const uint16_t key = keys_.front();
            keys_.pop_front();
            return key;
        }
        // With nothing queued and no more input to come, 0 tells the caller there is no key.
        if (ended_ || source_ == Source::None)
            return 0;
        if (source_ == Source::Console)
            takeConsoleEvents(true);
        else
            takeBytes(true);
    }
}

}  // namespace platform
