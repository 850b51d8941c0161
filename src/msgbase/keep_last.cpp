#include "msgbase/keep_last.h"

#include <algorithm>

namespace {

// One entry for every value a 16-bit message number can take.
constexpr std::size_t NUMBERS = 65536;

}  // namespace

KeepLastChoice::KeepLastChoice() : entries_(std::make_unique<Entry[]>(NUMBERS)) {}

void KeepLastChoice::picked(int64_t place, uint16_t number) {
    Entry& entry = entries_[number];
    entry.lastPlace = place;
    ++entry.picked;
}

// From the highest number down: the newest `keep` stay, and under the number
// where the cap falls only its latest records do.
void KeepLastChoice::keepNewest(uint32_t keep) {
    uint32_t left = keep;
    chosen_ = 0;
    for (std::size_t number = NUMBERS; number-- > 0;) {
        Entry& entry = entries_[number];
        const uint32_t kept = std::min(entry.picked, left);
        left -= kept;
        entry.toAct = entry.picked - kept;
        chosen_ += entry.toAct;
    }
}

bool KeepLastChoice::take(int64_t place, uint16_t number) {
    Entry& entry = entries_[number];
    if (entry.toAct == 0 || place > entry.lastPlace)
        return false;
    // A number picked once is one record: a record the host changed into a
    // picked one since, elsewhere under the same number, is not it.
    if (entry.picked == 1 && place != entry.lastPlace)
        return false;
    --entry.toAct;
    return true;
}
