#include "msgbase/keep_last.h"

#include <algorithm>
#include <limits>

namespace {

// One entry for every value a 16-bit message number can take.
constexpr std::size_t NUMBERS = 65536;

}  // namespace

KeepLastChoice::KeepLastChoice()
    : entries_(std::make_unique<Entry[]>(NUMBERS)),
      several_(std::make_unique<uint64_t[]>(NUMBERS / 64)) {}

void KeepLastChoice::picked(int64_t place, uint16_t number) {
    if (place < 0 || place > std::numeric_limits<uint32_t>::max()) {
        tooLong_ = true;
        return;
    }
    Entry& entry = entries_[number];
    if (entry.count != 0)
        several_[number / 64] |= uint64_t{1} << (number % 64);
    entry.lastPlace = static_cast<uint32_t>(place);
    if (entry.count != std::numeric_limits<uint32_t>::max())
        ++entry.count;
}

// From the highest number down: the newest `keep` stay, and under the number
// where the cap falls only its latest records do.
void KeepLastChoice::keepNewest(uint32_t keep) {
    uint32_t left = keep;
    chosen_ = 0;
    for (std::size_t number = NUMBERS; number-- > 0;) {
        Entry& entry = entries_[number];
        const uint32_t kept = std::min(entry.count, left);
        left -= kept;
        entry.count -= kept;
        chosen_ += entry.count;
    }
}

bool KeepLastChoice::take(int64_t place, uint16_t number) {
    Entry& entry = entries_[number];
    if (tooLong_ || entry.count == 0 || place < 0 || place > entry.lastPlace)
        return false;
    // A number picked once is one record: a record the host changed into a
    // picked one since, elsewhere under the same number, is not it.
    if (!several(number) && place != entry.lastPlace)
        return false;
    --entry.count;
    return true;
}
