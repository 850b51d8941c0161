// Reading a kept journal from its first entry, a piece at a time and never
// whole, as often as its reader needs: the undo's passes, and a later run
// finishing what a killed one left half done.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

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

}  // namespace journal
