// Host files named in DOS form. A DOS name ("C:\BBS\AREA1\MESSAGE.CTL") is
// resolved to a host path: "\" and "/" separate components; "X:" maps to the
// directory in CULLWARD_DRIVE_X; each component is matched exactly, then
// without regard to case, under its code page 437 reading first (see
// resolveDosName); a component that does not exist keeps its spelling.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/name_watch.h"

namespace platform {

// The host path for a DOS name, or "" with errno set when it cannot be
// resolved: ENOENT for a drive with no mapping, AMBIGUOUS_NAME for a name
// that reads as two different files. Every open of such a name fails so.
//
// A name's bytes are code page 437, as the DOS screen and the log show them.
// A component holding a byte above 0x7F is looked for first under that
// reading (its UTF-8 text on Linux, its wide text on Windows), exactly as
// spelled and then without regard to case; only where nothing is found is
// it looked for under its other reading (on Linux its bytes as they stand,
// as some copy tools leave them; on Windows its bytes read as UTF-8), again
// exactly and then without regard to case. When both readings find a file
// and they are not the same file, the name is refused: which one the host
// BBS opens cannot be told from here. A component found under neither
// reading keeps its code page 437 reading (a file about to be created).
std::string resolveDosName(std::string_view dosName);
// errno of an open refused because its name reads as two different files.
#ifdef ENOTUNIQ
inline constexpr int AMBIGUOUS_NAME = ENOTUNIQ;
#else
inline constexpr int AMBIGUOUS_NAME = 76;  // unused by this C library
#endif
// The host paths of the two files the last refused name read as (its code
// page 437 reading first), which differ in their last component; and those
// two components as code page 437 text for the screen, a character the code
// page has no glyph for shown as '?'.
struct AmbiguousName {
    std::string first;
    std::string second;
    std::string firstOnScreen;
    std::string secondOnScreen;
};
const AmbiguousName& lastAmbiguousName();
// What a failed open's errno means, for a line on stderr: for an ambiguous
// name "ambiguous name: both X and Y exist" with its two host paths, for a
// link refused (LINK_REFUSED) the link, its owner and the fix, else the
// system's text for the error.
std::string openErrorText(int errorNumber);
// One line for each drive letter a name used without a mapping, or "" when
// there was none: said at exit, after the screen, since the alert that shows
// the failed name cannot say why.
std::string unmappedDriveNote();
// Forget cached directory listings (tests that change trees behind our back).
void clearNameCache();

// Every open, of either kind of file, refuses what is not a regular file (a
// FIFO, a directory, a device) as a file that cannot be opened, and never
// waits. Write makes the file anew: a stale entry at the name (a symlink, a
// hard link, an old copy) is removed first, never opened or written through.
// Append never follows a symlink.
enum class TextMode { Read, Write, Append };

// A DOS text-mode stream: reading drops every CR and stops at Ctrl-Z;
// writing turns "\n" into CR LF. Closed by its destructor.
class TextStream {
  public:
    TextStream();
    ~TextStream();
    TextStream(const TextStream&) = delete;
    TextStream& operator=(const TextStream&) = delete;
    TextStream(TextStream&& other) noexcept;
    TextStream& operator=(TextStream&& other) noexcept;

    bool open(std::string_view dosName, TextMode mode);
    bool isOpen() const;
    // A stream buffer of the given size; without it a default one is used.
    // Give it after open, as with setvbuf (a closed stream ignores it).
    void setBuffer(std::size_t bytes);

    // As fgets: reads at most bufSize - 1 characters, stopping after a "\n"
    // (which is kept), and terminates the buffer. False when nothing could be
    // read (end of input).
    // The piece's length, NUL bytes inside it counted, goes to *length.
    bool readLinePiece(char* buf, std::size_t bufSize, std::size_t* length = nullptr);
    // One character, or -1 at the end of input.
    int getChar();
    // One character of push-back; -1 is ignored.
    void ungetChar(int c);
    // True once a read has met the end of input (as feof).
    bool atEof() const;
    // True once a read or a write has failed (as ferror). A failed read also
    // ends the input, so a copy loop must ask this before trusting its result.
    bool hasError() const;

    // False when the write failed (the stream remembers the failure).
    bool putString(std::string_view text);
    bool putChar(char c);
    // printf-style into a bounded buffer, then putString.
    bool printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Written through, for a record such as the activity log: what is pending
    // goes out first, then the whole text (each "\n" as CR LF) in one write,
    // so once this returns true the text is in the file, and a process killed
    // meanwhile leaves either all of it or none (short of a full disk).
    bool writeLine(std::string_view text);
    // printf-style, then writeLine.
    bool printLine(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Flush and close; false when any write, the flush or the close failed.
    bool close();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The header file: fixed 128-byte records read and written in place. A walk
// over the records reads them ahead in large blocks; a record about to be
// written back is read again alone first, so records the host BBS changes
// meanwhile are never overwritten with stale copies.
inline constexpr std::size_t RECORD_SIZE = 128;
// What next() reads at a time: 512 records.
inline constexpr std::size_t RECORD_BLOCK_SIZE = 64 * 1024;

class RecordFile {
  public:
    RecordFile() = default;
    ~RecordFile();
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;
    RecordFile(RecordFile&& other) noexcept;
    RecordFile& operator=(RecordFile&& other) noexcept;

    // Opens an existing file for reading and writing (no locks), or for
    // reading only when readOnly is set. Never creates it.
    bool open(std::string_view dosName, bool readOnly = false);
    bool isOpen() const { return fd_ >= 0; }
    int64_t length() const;
    // Short of the length last seen the file cannot have ended for us:
    // records the host BBS adds are seen once the position gets there, and a
    // file cut shorter meanwhile shows as a short read. So a scan asks the
    // length once, not once per record, and this is asked inline.
    bool atEnd() const {
        if (fd_ >= 0 && pos_ < knownLength_)
            return false;
        return endReached();
    }
    // One read(2) at the current position; returns the bytes read (128 unless
    // the file ended early or failed, then fewer; -1 on error).
    long read(std::span<uint8_t, RECORD_SIZE> record);
    // The record at the current position, from the block read ahead; when
    // the block does not hold all of it, one read(2) of the next block from
    // the current position first. Returns as read() does and advances the
    // position alike. The block is the file as it was when read (and as we
    // wrote it since): records the host BBS changed meanwhile are stale in it.
    long next(std::span<uint8_t, RECORD_SIZE> record);
    // The same record where it lies in the block, with no copy: most records
    // of a scan are only looked at. Valid until the next call on this file;
    // null when no whole record was there (the position moves as next()
    // moves it).
    const uint8_t* nextInBlock() {
        if (fd_ >= 0 && pos_ >= blockStart_ &&
            pos_ + static_cast<int64_t>(RECORD_SIZE) <= blockStart_ + blockBytes_) {
            rereadWhole_ = -1;
            takenAt_ = pos_;
            const uint8_t* at = block_.get() + (pos_ - blockStart_);
            pos_ += static_cast<int64_t>(RECORD_SIZE);
            return at;
        }
        return nextInBlockRead();
    }
    // The record next() last handed out, read again from the file with one
    // read(2); the position stays. Returns the bytes read, as read() does.
    long reread(std::span<uint8_t, RECORD_SIZE> record);
    // One write(2) at the current position; true only when all 128 went out.
    bool write(std::span<const uint8_t, RECORD_SIZE> record);
    // The same two for a record the walk has gone past (a group of picked
    // records is written after the walk took them): the record at `offset`
    // read again with one read(2), and one write(2) there. The position stays.
    long rereadAt(int64_t offset, std::span<uint8_t, RECORD_SIZE> record);
    bool writeAt(int64_t offset, std::span<const uint8_t, RECORD_SIZE> record);
    // Position back by 128 bytes; false when refused.
    bool stepBack();
    // Back to the first record, for a second walk over the file: the next
    // record comes from a block read afresh, as the file is then.
    void rewind();
    // Puts the records written so far on the disk (fdatasync); true once
    // they are there, at once when nothing was written since the last time.
    bool flushToDisk();
    // Puts on the disk whatever any process wrote into the file, this one or
    // not (a killed run's records the system still holds in its cache).
    bool flushAllToDisk();
    // Where the next read or write takes place.
    int64_t position() const { return pos_; }
    // True while the name the file was opened by still names this very file
    // (same device and inode: the host BBS has not renamed a new file over it
    // nor removed it) and the file still holds the whole record starting at
    // recordStart (it was not cut shorter under us).
    bool stillHolds(int64_t recordStart) const;
    // The bytes at `offset`, with one pread(2); the position stays. Returns
    // the count read (fewer where the file ends), -1 on error.
    long readBytesAt(int64_t offset, std::span<uint8_t> bytes) const;
    // True once the file was found shorter than at an earlier look, by any
    // read, length or check: the host BBS cut it in place, as a packer that
    // drops deleted records and renumbers the rest does. Stays true.
    bool foundShorter() const { return foundShorter_; }
    // True while the name is watched instead of looked up before each write.
    bool nameWatched() const { return watch_ && watch_->armed(); }
    // Why the file's last read failed (an errno), after the tries again it
    // was given; 0 when it worked. A read that failed is no end of the
    // file: what lies behind it was never seen.
    int readError() const { return readError_; }
    void close();

  private:
    std::string path_;  // the host path it was opened by
    int fd_ = -1;
    // The open file's identity, taken once at the open: it cannot change
    // while the file is open, so the check before each write asks the system
    // only what the name now leads to.
    uint64_t device_ = 0;
    uint64_t inode_ = 0;
    // While it stays quiet, the name is known to lead to the open file as it
    // did at the last full check, and only the length is asked before a
    // write: see stillHolds.
    mutable std::unique_ptr<NameWatch> watch_;
    // Set once the file is found on a file system whose changes inotify
    // cannot be trusted to hear of (FUSE, a network mount): never watched.
    mutable bool watchRuledOut_ = false;
    mutable bool nameChecked_ = false;
    mutable int checksUnwatched_ = 0;
    // A watch costs about as much to set up and take down as a dozen
    // lookups: it pays once an area has had a few writes.
    static constexpr int WATCH_AFTER_CHECKS = 8;
    // Offset of the record reread() last gave whole, until the next transfer.
    int64_t rereadWhole_ = -1;
    int64_t pos_ = 0;
    // The length last asked of the system; asked again only once the
    // position reaches it, so a scan costs no fstat per record.
    mutable int64_t knownLength_ = -1;
    // A length the system has just told, answered by length() without a
    // question: the open's until the first transfer (a scan asks it for its
    // meter right after the open); the end a block read was cut short by
    // once, for the walk's last look (the next look asks again).
    mutable int64_t freshLength_ = -1;
    mutable bool freshOnce_ = false;
    bool written_ = false;  // a record was written since the open
    // The block next() hands records out of: one for the file's life, taken
    // at the first next(), so memory stays flat however long the file.
    std::unique_ptr<uint8_t[]> block_;
    int64_t blockStart_ = 0;  // file offset of block_[0]
    int64_t blockBytes_ = 0;  // how many of its bytes the read gave
    int64_t takenAt_ = -1;    // offset of the record next() last handed out
    // The longest the file was seen to be, and whether it was seen shorter
    // after that.
    mutable int64_t longestSeen_ = 0;
    mutable bool foundShorter_ = false;
    bool unflushed_ = false;  // a record was written since the last flushToDisk
    mutable int readError_ = 0;

    long readAt(int64_t offset, std::span<uint8_t, RECORD_SIZE> record);
    // One read of count bytes at offset, tried again while the host holds
    // the range locked; notes the reason when it fails.
    long readBytes(int64_t offset, uint8_t* bytes, std::size_t count) const;
    bool endReached() const;
    // nextInBlock() where the block must be read first.
    const uint8_t* nextInBlockRead();
    // Where the record at the position lies in the block, read first when
    // the block does not hold all of it; count is how many of its bytes are
    // there (-1 on failure). Moves the position past them.
    const uint8_t* takeFromBlock(int64_t& count);
    // True when path_ leads to the open file; `length` is then its length.
    bool nameLeadsHere(int64_t& length) const;
    bool holdsThroughName(int64_t needed) const;
    // A length the file was just seen to have (exact), or to reach at least.
    void sawLength(int64_t length) const;
    void sawAtLeast(int64_t length) const;
    void noteRead(int64_t offset, ssize_t got, std::size_t asked) const;
    bool fillBlock();
    void forgetBlock();
    void keepBlockAsWritten(std::span<const uint8_t, RECORD_SIZE> record, long written);
};

bool removeFile(std::string_view dosName);
// Rename to a name that does not exist yet; false when the target exists.
bool renameFile(std::string_view from, std::string_view to);
// Atomically put `from` in the place of `to` (rename over it).
bool replaceFile(std::string_view from, std::string_view to);
bool makeDirectory(std::string_view dosName);
bool fileExists(std::string_view dosName);
// Whether this process may write the file, asked without writing it (a check
// must work on a tree it may only read); false with errno set when not.
bool mayWriteFile(std::string_view dosName);
// Why an existing file this process was refused could not be opened, when
// another account owns it, with the one command that gives it to the account
// this process runs as: "it is owned by root (uid 0), not by bbs (uid 1001)
// that runs this: chown bbs /srv/bbs/TOLVANE/CULLWARD.LOG". "" when the file
// is missing, is this account's own, or the system has no such owners.
std::string foreignOwnerNote(std::string_view dosName);

}  // namespace platform
