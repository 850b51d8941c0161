// Cutting a deleted message's block out of its GTMSGS message-text file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file_rewrite.h"

// Cuts the message's block out of areaPath + "GTMSGS\nnnnn.MES".
void purgeMessageText(const std::string& areaPath, uint16_t messageNumber);

// The text of a message-text file less the block(s) of one slot (0-9), every
// other byte kept exactly as stored: the file holds the texts of nine other
// messages, and a stray Ctrl-Z, CR or NUL in one of them is part of it.
std::string cutSlot(std::string_view original, int slot);

// The purges of one scan, gathered per message-text file: each file is
// rewritten once with all its deleted messages' blocks cut out, when the
// scan moves on to a message of another file and when it ends, instead of
// once per message (a file holds ten). The headers are written as the scan
// reaches them; only the texts wait, and a file is always either its old or
// its new version. Nothing is cut on destruction: only the scan knows
// whether the header file is still the one it wrote into.
class PendingPurge {
  public:
    explicit PendingPurge(std::string areaPath);
    PendingPurge(const PendingPurge&) = delete;
    PendingPurge& operator=(const PendingPurge&) = delete;

    // Gathers the message. A message in another file than those gathered so
    // far rewrites their file first, so the caller adds only while the
    // header file is still the one it wrote into.
    void add(uint16_t messageNumber);
    // True when messages are gathered and this one's text is in another
    // file: adding it would rewrite their file first.
    bool startsNewFile(uint16_t messageNumber) const;
    // Asked before any text file is renamed over or removed: false leaves
    // the texts as they are (the check's own note says why).
    void beforeTextsChange(std::function<bool()> check) { batch_.beforeChanges(std::move(check)); }
    // Rewrites the file of the messages gathered so far; on a local disk its
    // copy may wait for the next copies, to share one flush with them.
    void flush();
    // Rewrites the file of the messages gathered so far and puts every copy
    // still waiting in its file's place.
    void finish();
    // Forgets the messages gathered so far and gives up the copies still
    // waiting; their texts stay.
    void discard();
    // True while messages are gathered whose texts are not cut yet.
    bool pending() const { return !slots_.empty() || batch_.waiting(); }

  private:
    std::string areaPath_;
    // The copies share their flushes, and the GTMSGS directory is flushed
    // once, when the scan's purges are done.
    platform::RewriteBatch batch_;
    uint16_t fileNumber_ = 0;
    std::vector<int> slots_;
};
