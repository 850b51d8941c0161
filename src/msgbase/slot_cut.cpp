// The cut of a message-text file, run by run between its markers, as the
// file is read.
#include "msgbase/slot_cut.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

constexpr std::size_t PIECE_BYTES = 298;
constexpr char MARKER_START = 0x18;
// "\x18SOM" and the slot digit: what tells a marker piece from another.
constexpr std::size_t MARKER_HEAD_BYTES = 5;
// A marker whose slot is no digit counts as a block above every slot.
constexpr int BLOCK_BEYOND_SLOTS = 10;

// The block number a piece starting with `head` (its first bytes, all of
// them when it is shorter) starts, or -1 when the piece is no marker. A
// marker cut short by its line's end counts as a block above every slot.
int markerBlock(std::string_view head) {
    if (head.size() < 4 || head[0] != MARKER_START || head.substr(1, 3) != "SOM")
        return -1;
    const char slot = head.size() > 4 ? head[4] : '\0';
    if (slot >= '0' && slot <= '9')
        return slot - '0';
    return BLOCK_BEYOND_SLOTS;
}

const char* findByte(const char* from, const char* end, char byte) {
    return static_cast<const char*>(std::memchr(from, byte, static_cast<std::size_t>(end - from)));
}

// From the end: it stops at the line end nearest the next candidate, so only
// the last line before it is read again.
const char* findLastByte(const char* from, const char* end, char byte) {
    for (const char* at = end; at != from; --at) {
        if (at[-1] == byte)
            return at - 1;
    }
    return nullptr;
}

}  // namespace

SlotCut::SlotCut(const std::vector<int>& slots, Removed removed, MarkerMet markerMet)
    : removed_(std::move(removed)), markerMet_(std::move(markerMet)) {
    slots_.reserve(slots.size());
    for (const int slot : slots)
        slots_.push_back({slot, 0, false});
    keeping_ = keepsPlainPieces();
    dropping_ = droppingSlot();
}

// A marker one slot's cut drops is never seen by the cuts after it.
bool SlotCut::keepsMarker(int block) {
    for (SlotState& state : slots_) {
        if (state.past)
            continue;
        state.block = block;
        if (block > state.slot) {
            state.past = true;
            ++slotsPast_;
        } else if (block == state.slot) {
            dropping_ = state.slot;
            return false;
        }
    }
    return true;
}

// A piece that is no marker changes no cut's block: it goes where the
// last marker went.
bool SlotCut::keepsPlainPieces() const {
    return std::all_of(slots_.begin(), slots_.end(), [](const SlotState& state) {
        return state.past || state.block < state.slot;
    });
}

int SlotCut::droppingSlot() const {
    for (const SlotState& state : slots_) {
        if (!state.past && state.block >= state.slot)
            return state.slot;
    }
    return -1;
}

// Cuts `text`, which follows what was cut before; returns how much of it
// was taken. What is left (unless the text is the end of the file) is the
// start of a piece that begins with the marker's first byte and is too short
// to tell: it comes again, with more after it.
std::size_t SlotCut::cut(std::string_view text, bool atEnd, std::string& kept) {
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* run = begin;  // the pieces since the last marker
    const char* at = begin;   // read up to here; intoPiece_ tells where it stands
    const auto endRun = [&](const char* upTo) {
        const auto bytes = static_cast<std::size_t>(upTo - run);
        if (keeping_)
            kept.append(run, bytes);
        else if (removed_ && bytes > 0)
            removed_(dropping_, std::string_view(run, bytes));
        run = upTo;
    };
    while (at < end) {
        // Every cut has reached a higher block: the rest is kept unread.
        if (slotsPast_ == slots_.size()) {
            endRun(end);
            return text.size();
        }
        const char* candidate = findByte(at, end, MARKER_START);
        const char* const upTo = candidate != nullptr ? candidate : end;
        // Where the piece holding `upTo` started: every line starts a piece,
        // and a longer line another each 298 bytes.
        std::size_t into = intoPiece_ + static_cast<std::size_t>(upTo - at);
        if (upTo > at && upTo[-1] == '\n')
            into = 0;  // a marker line's usual place
        else if (const char* lineEnd = findLastByte(at, upTo, '\n'))
            into = static_cast<std::size_t>(upTo - (lineEnd + 1));
        into %= PIECE_BYTES;
        if (candidate == nullptr) {
            intoPiece_ = into;
            break;
        }
        at = candidate + 1;
        intoPiece_ = (into + 1) % PIECE_BYTES;
        if (into != 0)
            continue;  // inside a piece: no marker
        const auto left = static_cast<std::size_t>(end - candidate);
        if (left < MARKER_HEAD_BYTES && !atEnd) {
            endRun(candidate);
            intoPiece_ = 0;
            return static_cast<std::size_t>(candidate - begin);
        }
        const int block = markerBlock({candidate, std::min(left, MARKER_HEAD_BYTES)});
        if (block < 0)
            continue;
        endRun(candidate);
        if (markerMet_)
            markerMet_(block, kept);
        keeping_ = keepsMarker(block);
    }
    endRun(end);
    return text.size();
}

void SlotCut::take(std::string_view stretch, std::string& kept) {
    if (!heldBack_.empty()) {
        // The held bytes with enough of the stretch to settle them.
        const std::size_t held = heldBack_.size();
        const std::size_t added = std::min(stretch.size(), 2 * MARKER_HEAD_BYTES);
        heldBack_.append(stretch.substr(0, added));
        const std::size_t taken = cut(heldBack_, false, kept);
        if (added == stretch.size()) {
            heldBack_.erase(0, taken);
            return;
        }
        // What is held again lies in the stretch: it comes from there.
        heldBack_.clear();
        stretch.remove_prefix(taken - held);
    }
    const std::size_t taken = cut(stretch, false, kept);
    heldBack_.assign(stretch.substr(taken));
}

void SlotCut::finish(std::string& kept) {
    if (!heldBack_.empty())
        cut(heldBack_, true, kept);
    heldBack_.clear();
}
