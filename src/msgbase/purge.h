// Cutting a deleted message's block out of its GTMSGS message-text file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "msgbase/message_header.h"
#include "platform/file_rewrite.h"

class ScanJournal;
class TextTries;

// The names of a message-text file and of its copy while it is rewritten:
// "%sGTMSGS\%05u.MES" and "%sGTMSGS\%05u.$$$" under the area path.
struct TextFileNames {
    std::string text;
    std::string temporary;
};
TextFileNames textFileNames(const std::string& areaPath, uint16_t fileNumber);

// Cuts the message's block out of areaPath + "GTMSGS\nnnnn.MES", every other
// byte kept exactly as stored: the file holds the texts of nine other
// messages, and a stray Ctrl-Z, CR or NUL in one of them is part of it.
void purgeMessageText(const std::string& areaPath, uint16_t messageNumber);

// The copies earlier runs left in the areas' GTMSGS directories: a run
// stopped between a text's copy being named "nnnnn.$$$" and its rename
// leaves it beside the whole "nnnnn.MES", whose deleted messages are never
// deleted again, so no later purge of that file removes it. Each area's are
// removed once in a run: before the run first writes in that area, or at the
// end of a scan that met a deleted header (a leftover lies only where a
// deleted message's text was being cut; a listing of every area scanned
// would cost a GLOBAL walk as much again as its scans), and only those older
// than the run: a copy made since, by this run or another, stays. Each one
// removed, or that could not be, is named on standard error at exit.
class LeftoverSweep {
  public:
    explicit LeftoverSweep(platform::FileStamp runStart) : runStart_(runStart) {}
    // The first time for this area path: its leftovers go.
    void beforeWriting(const std::string& areaPath);

  private:
    platform::FileStamp runStart_;
    std::unordered_set<std::string> swept_;
};

// The line said at exit of one leftover copy: removed, or why not.
std::string leftoverCopyNote(const platform::LeftoverCopy& copy);

// The purges of one scan, gathered per message-text file: each file is
// rewritten once with all its deleted messages' blocks cut out, when the
// scan moves on to a message of another file and when it ends, instead of
// once per message (a file holds ten). The headers are written as the scan
// reaches them; only the texts wait, and a file is always either its old or
// its new version. Nothing is cut on destruction: only the scan knows
// whether the header file is still the one it wrote into.
class PendingPurge {
  public:
    // onSystemRefusal is called for each text left in place because the
    // system refused something (any reason but the host's own changes);
    // every text left in place is named in a note at exit.
    explicit PendingPurge(std::string areaPath, std::function<void()> onSystemRefusal = {});
    ~PendingPurge();
    PendingPurge(const PendingPurge&) = delete;
    PendingPurge& operator=(const PendingPurge&) = delete;

    // Gathers the message, whose header (written deleted) stands at
    // recordOffset. A message in another file than those gathered so far
    // rewrites their file first, so the caller adds only while the header
    // file is still the one it wrote into.
    void add(uint16_t messageNumber, int64_t recordOffset);
    // True while the header of every message gathered, read again now, is
    // still deleted and still carries its number. A host packer that
    // rewrote the header file in place since has dropped those records and
    // renumbered the rest: a number gathered may now be a live message's.
    bool headersStillDeleted(const HeaderFile& file) const;
    // The same for the messages whose texts' copies wait in the batch:
    // asked again just before those copies take their files' places.
    bool waitingHeadersStillDeleted(const HeaderFile& file) const;
    // True when messages are gathered and this one's text is in another
    // file: adding it would rewrite their file first.
    bool startsNewFile(uint16_t messageNumber) const;
    // True while messages are gathered, or copies of their texts wait,
    // whose texts are not cut yet.
    bool pending() const { return !slots_.empty() || batch_.waiting(); }
    // Asked before any text file is renamed over or removed (once for a
    // batch of them on a local disk): false leaves the texts as they are
    // (the check's own note says why).
    void beforeTextsChange(std::function<bool()> check) { batch_.beforeChanges(std::move(check)); }
    // Each cut from now on is told to the journal as it is made (its meta,
    // its blocks, its lengths and CRCs: journaled_cut.h), and each try that
    // did not take its file's place is said void there. The entries are
    // flushed by the check before the texts change (beforeTextsChange).
    void journalTo(ScanJournal& journal);
    // Rewrites the file of the messages gathered so far; on a local disk its
    // copy may wait for the next ones, to share one flush with them.
    void flush();
    // Rewrites the file of the messages gathered so far and puts every copy
    // still waiting in its file's place.
    void finish();
    // Forgets the messages gathered so far and gives up the copies still
    // waiting; their texts stay.
    void discard();

  private:
    std::string areaPath_;
    std::function<void()> onSystemRefusal_;
    // The copies share their flushes, and the GTMSGS directory is flushed
    // once per batch, and when the scan's purges are done.
    platform::RewriteBatch batch_;
    struct Gathered {
        uint16_t number;
        int64_t recordOffset;
    };
    uint16_t fileNumber_ = 0;
    std::vector<int> slots_;
    std::vector<Gathered> messages_;    // one for each slot, in order
    std::vector<Gathered> waiting_;     // those whose texts' copies wait in the batch
    std::unique_ptr<TextTries> tries_;  // null: no journal

    static bool stillDeleted(const HeaderFile& file, std::vector<Gathered> messages);
    void leftInPlace(std::string_view dosName, const std::string& reason) const;
    // The outcome of one file's rewrite, told to the tries.
    void triedFile(uint16_t fileNumber, platform::RewriteOutcome outcome);
    void settleTries();
};
