// The cut of a message-text file, piece by piece, as the file is read.
#include "msgbase/slot_cut.h"

#include <algorithm>

namespace {

constexpr std::size_t PIECE_BYTES = 298;
constexpr char MARKER_START = 0x18;
// A marker whose slot is no digit counts as a block above every slot.
constexpr int BLOCK_BEYOND_SLOTS = 10;

// The block number a marker piece starts, or -1 when the piece is no marker.
// The whole piece is needed: a marker cut short by its line's end counts as
// a block above every slot.
int markerBlock(std::string_view piece) {
    if (piece.size() < 4 || piece[0] != MARKER_START || piece.substr(1, 3) != "SOM")
        return -1;
    const char slot = piece.size() > 4 ? piece[4] : '\0';
    if (slot >= '0' && slot <= '9')
        return slot - '0';
    return BLOCK_BEYOND_SLOTS;
}

// The length of the piece at the start of `text`, or 0 when `text` ends
// before the piece does.
std::size_t wholePiece(std::string_view text) {
    const std::size_t limit = std::min(text.size(), PIECE_BYTES);
    const std::size_t lineEnd = text.substr(0, limit).find('\n');
    if (lineEnd != std::string_view::npos)
        return lineEnd + 1;
    return limit == PIECE_BYTES ? limit : 0;
}

}  // namespace

SlotCut::SlotCut(const std::vector<int>& slots) {
    for (const int slot : slots)
        slots_.push_back({slot, 0, false});
}

bool SlotCut::keeps(SlotState& state, std::string_view piece) {
    if (state.past)
        return true;
    const int marker = markerBlock(piece);
    if (marker >= 0)
        state.block = marker;
    if (state.block > state.slot) {
        state.past = true;
        ++slotsPast_;
        return true;
    }
    return state.block < state.slot;
}

// A piece one slot's cut drops is never seen by the cuts after it.
void SlotCut::judge(std::string_view piece, std::string& kept) {
    for (SlotState& state : slots_) {
        if (!keeps(state, piece))
            return;
    }
    kept.append(piece);
}

void SlotCut::take(std::string_view stretch, std::string& kept) {
    if (!partPiece_.empty()) {
        const std::size_t room = PIECE_BYTES - partPiece_.size();
        const std::size_t lineEnd = stretch.substr(0, room).find('\n');
        const std::size_t taken =
            lineEnd == std::string_view::npos ? std::min(room, stretch.size()) : lineEnd + 1;
        partPiece_.append(stretch.substr(0, taken));
        stretch.remove_prefix(taken);
        if (lineEnd == std::string_view::npos && partPiece_.size() < PIECE_BYTES)
            return;
        judge(partPiece_, kept);
        partPiece_.clear();
    }
    while (!stretch.empty()) {
        // Every cut has reached a higher block: the rest is kept unread.
        if (slotsPast_ == slots_.size()) {
            kept.append(stretch);
            return;
        }
        const std::size_t length = wholePiece(stretch);
        if (length == 0) {
            partPiece_.assign(stretch);
            return;
        }
        judge(stretch.substr(0, length), kept);
        stretch.remove_prefix(length);
    }
}

// The last piece ends with the file, short of a line feed.
void SlotCut::finish(std::string& kept) {
    if (!partPiece_.empty())
        judge(partPiece_, kept);
    partPiece_.clear();
}
