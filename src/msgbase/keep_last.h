// A count cap over one area (KEEP_LAST N): of the messages a rule picks, the
// N with the highest message numbers stay and the others are acted on. The
// messages to act on are chosen in a first look over the whole header file,
// read only, before the scan acts on any; the scan's own walk (the second
// look) then acts only on records chosen there.
//
// The choice is held per message number, never per record: how many of the
// records under the number were picked (then: how many to act on), the
// place of the last one, and whether there were several. Its size is the
// same whatever the header file's, eight bytes and a bit for each of the
// 65,536 numbers, however many records share a number.
#pragma once

#include <cstdint>
#include <memory>

#include "msgbase/message_header.h"

class KeepLastChoice {
  public:
    KeepLastChoice();

    // The first look: the record at `place` (0 for the file's first record)
    // under `number` is picked. Places come in file order.
    void picked(int64_t place, uint16_t number);
    // After the first look: the `keep` newest picked messages stay. Of two
    // records under one number the later in the file is the newer.
    void keepNewest(uint32_t keep);
    // Whether the first look chose any record to act on.
    bool anyChosen() const { return chosen_ != 0 && !tooLong_; }
    // The second look, for a record the rule still picks as its block holds
    // it: whether it is one the first look chose, counted as taken when it
    // is (a record taken that its re-read then finds unpicked is not acted
    // on, nor is another taken in its stead). A number picked once names one
    // record, its place; under a number picked several times the earliest
    // records up to the last one's place are taken, never more than were
    // chosen. A record past the first look's last (one the host appended
    // since) is never chosen.
    bool take(int64_t place, uint16_t number);

  private:
    struct Entry {
        uint32_t lastPlace = 0;
        uint32_t count = 0;  // picked in the first look, then to act on
    };
    bool several(uint16_t number) const { return (several_[number / 64] >> (number % 64)) & 1u; }
    std::unique_ptr<Entry[]> entries_;
    std::unique_ptr<uint64_t[]> several_;  // a bit per number: picked more than once
    uint64_t chosen_ = 0;
    // A place past what an entry holds (a file of over four billion records):
    // nothing is chosen in such an area.
    bool tooLong_ = false;
};

// How the first look ended.
enum class LookEnd {
    Whole,     // it reached the end of the file
    Stopped,   // `stops` said so before a record
    NoRecord,  // no whole record came: the file's end cut short, a read that
               // failed or a file packed under it (the caller tells which)
};

// The first look over an open header file, from its first record on, read
// only: each record is taken where it lies in the block read ahead, and
// `picks` (given the record) tells whether the rule picks it. `stops` is
// asked before each record, as the scan asks between two records.
template <class Picks, class Stops>
LookEnd lookOverArea(HeaderFile& file, KeepLastChoice& choice, Picks&& picks, Stops&& stops) {
    int64_t place = 0;
    while (!atHeaderEnd(file)) {
        if (stops())
            return LookEnd::Stopped;
        const uint8_t* inBlock = nextHeaderInBlock(file);
        if (inBlock == nullptr)
            return LookEnd::NoRecord;
        const HeaderView header(inBlock);
        if (picks(header))
            choice.picked(place, header.number());
        ++place;
    }
    return LookEnd::Whole;
}
