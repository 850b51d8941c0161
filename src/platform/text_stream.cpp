// DOS text-mode streams over a file of the system's and a buffer of our own,
// so that every byte that reaches the system is counted and every failure of
// a write, the flush or the close is seen by the caller. The same on every
// system: only the opens and the transfers are the backend's
// (text_stream_io.h).
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/files_internal.h"
#include "platform/text_stream_io.h"

namespace platform {
namespace {

constexpr std::size_t DEFAULT_BUFFER_BYTES = 4096;
// Ends input when met while reading. Writing gives it no special treatment and never adds one at
// close.
constexpr char CTRL_Z = 0x1A;

bool writeAll(detail::TextHandle file, const char* bytes, std::size_t count) {
    return detail::writeText(file, bytes, count);
}

// vsnprintf into a buffer of the size the text needs; false when the format
// cannot be formatted.
__attribute__((format(printf, 2, 0))) bool formatInto(std::string& text, const char* format,
                                                      va_list args) {
    std::array<char, 1024> small{};
    // The first vsnprintf uses up args, so a second pass over the same arguments needs its own
    // copy, taken before that call.
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(small.data(), small.size(), format, args);
    bool ok = length >= 0;
    // vsnprintf returns the full length without the terminating NUL, even when it cut the text. A
    // length of 1023 therefore fits the 1024 bytes, while 1024 needs the second pass.
    if (ok && static_cast<std::size_t>(length) < small.size()) {
        text.assign(small.data(), static_cast<std::size_t>(length));
    } else if (ok) {
        // One byte more than the text, because vsnprintf also writes a NUL; the resize below drops
        // it again.
        text.assign(static_cast<std::size_t>(length) + 1, '\0');
        std::vsnprintf(text.data(), text.size(), format, again);
        text.resize(static_cast<std::size_t>(length));
    }
    va_end(again);
    return ok;
}

}  // namespace

// State of one open stream, which either reads or writes for its whole life. The same buffer and
// fill serve both directions: reading takes bytes from readPos up to fill, writing appends at
// fill. It has no destructor of its own, so the handle and any pending bytes are dealt with only
// by TextStream::close.
struct TextStream::Impl {
    detail::TextHandle fd = detail::NO_TEXT_HANDLE;
    TextMode mode = TextMode::Read;
    std::vector<char> buffer = std::vector<char>(DEFAULT_BUFFER_BYTES);
    std::size_t readPos = 0;  // reading: next byte; writing: unused
    std::size_t fill = 0;     // reading: bytes in the buffer; writing: bytes pending
    // One character at most, kept as 0 to 255 so that -1 can mean none.
    int pushedBack = -1;
    bool inputEnded = false;  // end of file or Ctrl-Z met; stays so
    bool eof = false;
    // Never cleared while the stream is open, so one failed write is still reported by every later
    // flush and by close.
    bool failed = false;

    bool writing() const { return mode != TextMode::Read; }

    bool flush() {
        if (fill == 0)
            return !failed;
        const bool ok = writeAll(fd, buffer.data(), fill);
        // The pending bytes are dropped even when the write failed: part of them may already be in
        // the file, and a later flush must not send them again.
        fill = 0;
        if (!ok)
            failed = true;
        return !failed;
    }

    bool refill() {
        readPos = 0;
        fill = 0;
        const long n = detail::readText(fd, buffer.data(), buffer.size());
        // An error returns false just as the end of the file does, so callers end the input either
        // way; only failed tells the two apart.
        if (n < 0)
            failed = true;
        if (n <= 0)
            return false;
        fill = static_cast<std::size_t>(n);
        return true;
    }

    // The next character with CRs dropped, or -1 at the end of input.
    int next() {
        if (pushedBack >= 0) {
            const int c = pushedBack;
            pushedBack = -1;
            return c;
        }
        while (!inputEnded) {
            if (readPos == fill && !refill())
                break;
            const char c = buffer[readPos++];
            if (c == '\r')
                continue;
            // Bytes already buffered after the Ctrl-Z are never handed out, because inputEnded
            // keeps later calls out of this loop.
            if (c == CTRL_Z)
                break;
            // Through unsigned char, so byte 0xFF comes back as 255 and not as the -1 that means
            // the end.
            return static_cast<unsigned char>(c);
        }
        inputEnded = true;
        eof = true;
        return -1;
    }

    bool put(char c) {
        if (failed)
            return false;
        // A full buffer is written only when another byte needs room, so up to a whole buffer can
        // stay pending until close.
        if (fill == buffer.size() && !flush())
            return false;
        buffer[fill++] = c;
        return true;
    }

    // Copies as much as fits, flushes and goes on. With 4000 of 4096 bytes filled, a run of 200
    // goes in as 96, then a flush, then 104.
    bool putRun(const char* bytes, std::size_t count) {
        while (count > 0) {
            if (failed)
                return false;
            if (fill == buffer.size() && !flush())
                return false;
            const std::size_t room = std::min(count, buffer.size() - fill);
            std::memcpy(buffer.data() + fill, bytes, room);
            fill += room;
            bytes += room;
            count -= room;
        }
        return !failed;
    }
};

TextStream::TextStream() = default;

TextStream::~TextStream() {
    close();
}

TextStream::TextStream(TextStream&& other) noexcept : impl_(std::move(other.impl_)) {}

TextStream& TextStream::operator=(TextStream&& other) noexcept {
    if (this != &other) {
        // The stream held so far must be flushed and closed first; replacing impl_ alone would
        // lose its pending text and leave its handle open.
        close();
        impl_ = std::move(other.impl_);
    }
    return *this;
}

// A stream already open is closed first, even if the new open then fails. impl_ is made only once
// there is a handle, so a failed open leaves the stream closed.
bool TextStream::open(std::string_view dosName, TextMode mode) {
    if (isOpen())
        close();
    const std::string path = resolveDosName(dosName);
    if (path.empty())
        return false;  // errno says why
    const detail::TextHandle fd = detail::openTextFile(path, mode);
    if (fd == detail::NO_TEXT_HANDLE)
        return false;
    impl_ = std::make_unique<Impl>();
    impl_->fd = fd;
    impl_->mode = mode;
    return true;
}

bool TextStream::isOpen() const {
    return impl_ != nullptr && impl_->fd != detail::NO_TEXT_HANDLE;
}

void TextStream::setBuffer(std::size_t bytes) {
    if (!isOpen())
        return;
    Impl& s = *impl_;
    // At least one byte: with an empty buffer putRun would never advance and put would store past
    // the end.
    const std::size_t size = std::max<std::size_t>(bytes, 1);
    if (s.writing()) {
        // Pending bytes that would not fit the smaller buffer are written before the resize cuts
        // them off.
        if (s.fill > size)
            s.flush();
        s.buffer.resize(size);
        return;
    }
    // Keep what was read ahead but not yet taken.
    std::vector<char> fresh(std::max(size, s.fill - s.readPos));
    std::copy(s.buffer.begin() + static_cast<long>(s.readPos),
              s.buffer.begin() + static_cast<long>(s.fill), fresh.begin());
    s.fill -= s.readPos;
    s.readPos = 0;
    s.buffer = std::move(fresh);
}

// Gives one line with its '\n', or as much of it as fits. With bufSize 5, "abcdef\r\n" comes as
// "abcd", then "ef\n". The length is passed back because a NUL byte in the file is copied like any
// other and would make strlen stop short.
bool TextStream::readLinePiece(char* buf, std::size_t bufSize, std::size_t* length) {
    if (length != nullptr)
        *length = 0;
    if (bufSize == 0)
        return false;
    buf[0] = '\0';
    if (!isOpen() || impl_->writing())
        return false;
    Impl& s = *impl_;
    std::size_t count = 0;
    const std::size_t limit = bufSize - 1;
    if (s.pushedBack >= 0 && count < limit) {
        buf[count++] = static_cast<char>(s.pushedBack);
        s.pushedBack = -1;
        if (buf[count - 1] == '\n')
            goto done;
    }
    // Straight from the stream buffer: a piece is copied byte by byte here
    // rather than through a call per character.
    while (count < limit && !s.inputEnded) {
        if (s.readPos == s.fill && !s.refill()) {
            s.inputEnded = true;
            s.eof = true;
            break;
        }
        while (s.readPos < s.fill && count < limit) {
            const char c = s.buffer[s.readPos++];
            if (c == '\r')
                continue;
            if (c == CTRL_Z) {
                s.inputEnded = true;
                s.eof = true;
                goto done;
            }
            buf[count++] = c;
            if (c == '\n')
                goto done;
        }
    }
    // Needed when the input had ended before this call: the loop is then skipped, and ungetChar
    // may have cleared eof since.
    if (s.inputEnded)
        s.eof = true;
done:
    buf[count] = '\0';
    if (length != nullptr)
        *length = count;
    // A one-byte buffer has room only for the NUL, so its empty piece counts as success and not as
    // the end.
    return count > 0 || bufSize == 1;
}

int TextStream::getChar() {
    if (!isOpen() || impl_->writing())
        return -1;
    return impl_->next();
}

void TextStream::ungetChar(int c) {
    if (c < 0 || !isOpen() || impl_->writing())
        return;
    impl_->pushedBack = static_cast<unsigned char>(c);
    // Only eof is cleared, not inputEnded: the pushed-back character is returned once, and the
    // next read meets the end again.
    impl_->eof = false;
}

bool TextStream::atEof() const {
    // Set by a read that ran into the end, not by taking the last byte: after a final line ending
    // in '\n' it is still false.
    return isOpen() && impl_->eof;
}

bool TextStream::hasError() const {
    return isOpen() && impl_->failed;
}

// True means the text was accepted into the buffer; a write failure may only show in a later call
// or in close.
bool TextStream::putString(std::string_view text) {
    if (!isOpen() || !impl_->writing())
        return false;
    // Runs between line ends go into the buffer whole; each "\n" becomes CR LF.
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t newline = text.find('\n', pos);
        const std::size_t end = newline == std::string_view::npos ? text.size() : newline;
        if (!impl_->putRun(text.data() + pos, end - pos))
            return false;
        if (newline == std::string_view::npos)
            break;
        if (!impl_->put('\r') || !impl_->put('\n'))
            return false;
        pos = newline + 1;
    }
    return !impl_->failed;
}

bool TextStream::putChar(char c) {
    return putString(std::string_view(&c, 1));
}

bool TextStream::printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text;
    const bool formattedOk = formatInto(text, format, args);
    va_end(args);
    return formattedOk && putString(text);
}

// Goes past the buffer, so the text has reached the system on return. What was pending is flushed
// first to keep the order. No line end is added; each '\n' in the text becomes CR LF.
bool TextStream::writeLine(std::string_view text) {
    if (!isOpen() || !impl_->writing() || !impl_->flush())
        return false;
    std::string bytes;
    bytes.reserve(text.size() + 8);
    for (const char c : text) {
        if (c == '\n')
            bytes.push_back('\r');
        bytes.push_back(c);
    }
    if (!writeAll(impl_->fd, bytes.data(), bytes.size()))
        impl_->failed = true;
    return !impl_->failed;
}

bool TextStream::printLine(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text;
    const bool formattedOk = formatInto(text, format, args);
    va_end(args);
    return formattedOk && writeLine(text);
}

bool TextStream::close() {
    if (!isOpen())
        return false;
    Impl& s = *impl_;
    bool ok = true;
    if (s.writing())
        ok = s.flush();
    // The handle is closed even when the flush failed, and either failure makes the result false.
    // After the reset hasError gives false, so this result is the last word on the stream.
    if (!detail::closeText(s.fd))
        ok = false;
    impl_.reset();
    return ok;
}

}  // namespace platform
