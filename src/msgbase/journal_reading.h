// Reading a kept journal from its first entry, a piece at a time and never
// whole, as often as its reader needs: the undo's passes, and a later run
// finishing what a killed one left half done.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "msgbase/journal_format.h"

namespace journal {

// The journal's entries, from the first one (after the file's header), read
// again from there for each pass.
class Source {
  public:
    virtual ~Source() = default;
    // Back to the first entry; false when the journal cannot be read again.
    virtual bool restart() = 0;
    // Up to count bytes; 0 at the end, -1 when the read failed.
    virtual long read(char* into, std::size_t count) = 0;
};

inline constexpr std::size_t PIECE_BYTES = 64 * 1024;

// Reads the journal once from its first entry, handing each entry with its
// ordinal to `visit`; entries from `limit` on (a reader's own, added since
// its first pass) are not looked at. `goodLength`, when given, gets where
// the last good entry ends (a torn one ignored). False when the journal
// could not be read to its end.
template <typename Visit>
bool eachEntry(Source& source, uint32_t limit, int64_t* goodLength, Visit&& visit) {
    if (!source.restart())
        return false;
    EntryReader reader;
    auto buffer = std::make_unique<char[]>(PIECE_BYTES);
    uint32_t ordinal = 0;
    for (;;) {
        const long got = source.read(buffer.get(), PIECE_BYTES);
        if (got < 0)
            return false;
        if (got == 0)
            reader.endOfFile();
        else
            reader.feed(std::string_view(buffer.get(), static_cast<std::size_t>(got)));
        while (std::optional<Entry> entry = reader.next()) {
            if (ordinal >= limit)
                return true;
            visit(ordinal++, *entry);
        }
        if (got == 0 || reader.ended())
            break;
    }
    if (goodLength != nullptr)
        *goodLength = reader.goodLength();
    return true;
}

// Keys for a journal's header records and text files, unique over all the
// areas of a run.
inline uint64_t recordKey(uint32_t area, int64_t offset) {
    return (static_cast<uint64_t>(area) << 40) | static_cast<uint64_t>(offset);
}
inline uint64_t fileKey(uint32_t area, uint16_t file) {
    return (static_cast<uint64_t>(area) << 16) | file;
}

// The header changes of a journal as a reader meets them: each linked to
// the one before it of its record, a HeaderNotMade taking the last one back.
class HeaderChanges {
  public:
    struct Change {
        uint32_t ordinal;  // the entry's place in the journal
        int32_t previous;  // the record's change before it; -1: none
    };
    void made(const HeaderChange& change, uint32_t ordinal) {
        const uint64_t key = recordKey(change.area, change.offset);
        const auto last = last_.find(key);
        changes_.push_back({ordinal, last == last_.end() ? -1 : last->second});
        last_[key] = static_cast<int32_t>(changes_.size() - 1);
    }
    void notMade(const HeaderNotMade& notMade) {
        const auto last = last_.find(recordKey(notMade.area, notMade.offset));
        if (last == last_.end())
            return;
        last->second = changes_[static_cast<std::size_t>(last->second)].previous;
        if (last->second < 0)
            last_.erase(last);
    }
    // Each record's last change that stands, by record key.
    const std::unordered_map<uint64_t, int32_t>& standing() const { return last_; }
    const Change& at(int32_t index) const { return changes_[static_cast<std::size_t>(index)]; }
    // The links, once a reader has taken what it needs of them.
    void forgetLinks() {
        changes_.clear();
        changes_.shrink_to_fit();
    }

  private:
    std::vector<Change> changes_;
    std::unordered_map<uint64_t, int32_t> last_;
};

}  // namespace journal
