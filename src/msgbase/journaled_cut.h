// A text file's cut told to the run's journal as it is made: the file's
// meta (its owner, mode, attributes, ACL) before the first block it removes,
// each block removed as stored with its slot and its place in the file as
// the cut leaves it, and, once the copy is complete, the lengths and CRCs of
// the file before and after. These go to the journal before the copy may
// take the file's place (the purges' check before every rename flushes it),
// so that an undo can put every block back where it stood.
//
// Each try at a file makes a fresh cut; a try that did not take the file's
// place is said void (TextAbandoned) by TextTries, so an undo never puts
// back a cut that never happened.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "msgbase/scan_journal.h"
#include "msgbase/slot_cut.h"

// The tries at the text files of one scan that wrote entries and have not
// yet taken their file's place, by file number.
class TextTries {
  public:
    explicit TextTries(ScanJournal& journal) : journal_(journal) {}
    void started(uint16_t file) {
        if (!open_[file]) {
            open_[file] = true;
            ++openCount_;
        }
    }
    // The try's copy took the file's place (or removed it): nothing to say.
    void placed(uint16_t file) {
        if (open_[file]) {
            open_[file] = false;
            --openCount_;
        }
    }
    // The try was thrown away, made again or given up: its entries are void.
    void abandoned(uint16_t file);
    // Every try still open is void: no copy waits any more.
    void abandonAll();
    ScanJournal& journal() { return journal_; }

  private:
    ScanJournal& journal_;
    std::bitset<65536> open_;
    std::size_t openCount_ = 0;
};

class JournaledCut final : public platform::Cut {
  public:
    JournaledCut(const std::vector<int>& slots, TextTries& tries, uint16_t fileNumber,
                 std::string dosName);
    JournaledCut(const JournaledCut&) = delete;
    JournaledCut& operator=(const JournaledCut&) = delete;
    void take(std::string_view stretch, std::string& kept) override;
    void finish(std::string& kept) override;

  private:
    void removed(int slot, std::string_view bytes);
    void start();
    void endBlock();
    // What the cut kept since the stretch began goes into the after-CRC.
    void sawKept(const std::string& kept);

    TextTries& tries_;
    ScanJournal& journal_;
    uint16_t file_;
    std::string dosName_;
    SlotCut cut_;
    bool started_ = false;
    int64_t readBytes_ = 0;
    int64_t keptBytes_ = 0;  // put in `kept` before the current stretch
    uint32_t crcBefore_ = 0;
    uint32_t crcAfter_ = 0;
    const std::string* kept_ = nullptr;  // during a stretch
    std::size_t keptAtStart_ = 0;
    // The block being removed, gathered from its runs (the cut tells a
    // block in as many runs as the reads split it into).
    journal::TextBlock block_;
    bool inBlock_ = false;
};
