// The files of the run journals (msgbase/journal_format.h gives what is in
// them): TOLVANE\UNDO\nnnnnnnn.JNL, one per run, and TOLVANE\UNDO\LASTRUN.NUM,
// the last run number given, so that a number is never given twice even
// after retention removed every journal. Names are DOS names, resolved as
// every other host file's; directories on the way are reached as every open
// reaches them (no link someone else owns is followed).
//
// Whose they are: a journal is made new like the program's other new files
// (owned like its directory), except that one made by root is root's own
// with mode 0600: the BBS's account must not be able to edit what root will
// later put back into its tree. For the same reason a journal that is to be
// read or added to must be owned by root or by whoever runs this, and must
// not be a link.
//
// Writes and flushes go through the file layer's table of system calls
// (journalWrite, journalFlush), where tests put their faults.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// errno of a journal refused because another account owns it.
inline constexpr int JOURNAL_FOREIGN_OWNER = 0x4A4F574E;

// The directory dosName (TOLVANE\UNDO), and the directory it is in when that
// is missing too (TOLVANE), made when missing, owned like the directory it is
// made in. True when it is there (made or not); false with errno when it
// cannot be: ENOTDIR when its name is taken by something that is no
// directory, EACCES, EROFS...
bool makeJournalDirectory(std::string_view dosName);

class JournalFile {
  public:
    JournalFile() = default;
    ~JournalFile();
    JournalFile(const JournalFile&) = delete;
    JournalFile& operator=(const JournalFile&) = delete;
    JournalFile(JournalFile&& other) noexcept;
    JournalFile& operator=(JournalFile&& other) noexcept;

    // Makes dosName a new, empty file (never an existing one: EEXIST), for
    // appending. False with errno.
    bool create(std::string_view dosName);
    // An existing journal, for adding to: refused as openForReading refuses
    // one; then cut back to `length` bytes (a torn last entry goes) and
    // positioned at its end.
    bool openForAppend(std::string_view dosName, int64_t length);
    // An existing journal, for reading from its start: a link at the name
    // is refused (ELOOP, or LINK_REFUSED on the way), and so is a file owned
    // by anyone but root or whoever runs this (JOURNAL_FOREIGN_OWNER, the
    // owner in refusedOwner()); nothing that is no regular file is waited on.
    bool openForReading(std::string_view dosName);
    bool isOpen() const;
    // All of bytes, at the end; false with errno (ENOSPC, EIO...) on any
    // failure. Bytes a failed write put out may be there: the caller cuts
    // back (truncate) before it tries again.
    bool append(std::string_view bytes);
    // Cut back to `length` bytes, positioned at the new end.
    bool truncate(int64_t length);
    // What was appended is on the disk (fdatasync, FlushFileBuffers).
    bool flush();
    // Up to count bytes from the position; 0 at the end, -1 with errno.
    long read(char* into, std::size_t count);
    // The file's length now; -1 with errno.
    int64_t length() const;
    void close();
    // The host path it was opened by, for a line that names it.
    const std::string& hostPath() const { return path_; }
    // The uid of the last file refused with JOURNAL_FOREIGN_OWNER.
    uint32_t refusedOwner() const { return refusedOwner_; }

  private:
    friend class JournalFlusher;
    bool open(std::string_view dosName, bool forAppend);

    std::string path_;
    std::intptr_t file_ = -1;  // a descriptor, or a handle on Windows
    uint32_t refusedOwner_ = 0;
};

// A small process that makes a journal's flushes beside the run, so that
// the run goes on choosing the next group of records while the disk puts
// the last group's entries down. It shares the journal's open file (a flush
// there puts down what the run wrote), takes requests and gives answers
// over two pipes, one at a time in the order asked, and dies with the run.
// A thread would do the same, but a second thread makes every system call
// of the run on a descriptor dearer, and the scan makes two per record.
// Nothing here decides what is on the disk: an answer tells a flush made,
// or failed with its errno, and a helper gone tells nothing (the caller
// flushes in place). Windows has none: start() is always false there.
class JournalFlusher {
  public:
    enum class Answer { Flushed, Failed, Gone };

    JournalFlusher() = default;
    ~JournalFlusher() { stop(); }
    JournalFlusher(const JournalFlusher&) = delete;
    JournalFlusher& operator=(const JournalFlusher&) = delete;

    // Starts the helper for the open file; false when it cannot be.
    bool start(const JournalFile& file);
    bool running() const { return process_ >= 0; }
    // Asks for a flush of everything written to the file so far; `mark`
    // comes back with its answer. False when the helper is gone.
    bool request(int64_t mark);
    // Waits for the answer to the oldest request not yet answered: its mark,
    // and for Failed the flush's errno.
    Answer await(int64_t& mark, int& error);
    // Ends the helper (it finishes a flush under way first) and waits for
    // it; nothing when none runs. errno is kept.
    void stop();

  private:
    std::intptr_t process_ = -1;
    std::intptr_t requests_ = -1;
    std::intptr_t answers_ = -1;
};

// A journal kept in the directory, as its name and the file say.
struct KeptJournal {
    uint32_t run = 0;
    std::string dosName;  // the directory's DOS name and "nnnnnnnn.JNL"
    int64_t bytes = 0;
    int64_t modifiedSeconds = 0;  // Unix seconds, UTC
};
// The journals in the directory (regular files named nnnnnnnn.JNL, eight
// digits, any case), oldest run first. Empty when the directory is missing;
// nothing when it cannot be read (errno).
std::optional<std::vector<KeptJournal>> listJournals(std::string_view directoryDosName);
// The DOS name of run N's journal in the directory.
std::string journalName(std::string_view directoryDosName, uint32_t run);
bool removeJournal(std::string_view dosName);

// LASTRUN.NUM: ASCII decimal and CR LF. Nothing when the file is missing or
// holds no number.
std::optional<uint32_t> readLastRun(std::string_view dosName);
// Replaced whole (written beside it, flushed, renamed over it).
bool writeLastRun(std::string_view dosName, uint32_t run);

}  // namespace platform

namespace platform {
// Why a journal could not be opened or written, for a line on stderr: for
// JOURNAL_FOREIGN_OWNER the owner (uid), else as openErrorText says.
std::string journalErrorText(int errorNumber, uint32_t refusedOwner = 0);
}  // namespace platform
