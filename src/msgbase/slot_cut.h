// The cut of a message-text file: the blocks of some slots left out, found
// as the text is read, a stretch at a time.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_rewrite.h"

// Marker lines are looked for as the host BBS writes them: at the start of a
// line, or of each 298-byte piece of a longer one. Every piece outside a
// slot's block(s) is kept; from the first marker of a higher block on,
// everything is kept as it stands. Each piece is kept or dropped whole, and
// whether it is depends only on the markers before it: the text between two
// markers goes to `kept` in one run, or not at all, as it is read. Only the
// first bytes of a piece that may be a marker wait for the next stretch.
//
// The slots are cut one after the other, in the order the scan met their
// messages, so the result is byte for byte what a purge per message gives:
// each slot's cut sees only the pieces the cuts before it kept, and since
// every piece ends at a line feed or at 298 bytes, what they kept falls into
// the same pieces again.
//
// What the cut leaves out is told to `removed`, when given: each slot's
// block as the file stored it, in runs as the file is read (a slot's block
// may come in several), the slot with each. A cut made again, when the host
// changed the file meanwhile, tells its own from the start.
//
// Each marker met is told to `markerMet`, when given, with its block (a
// digit's 0 to 9, 10 for a marker whose slot is no digit), after every byte
// before it went to `kept` or `removed` and before the marker itself does:
// an undo puts a block back at that point, among the blocks the file holds.
class SlotCut final : public platform::Cut {
  public:
    using Removed = std::function<void(int slot, std::string_view bytes)>;
    using MarkerMet = std::function<void(int block, std::string& kept)>;
    explicit SlotCut(const std::vector<int>& slots, Removed removed = {}, MarkerMet markerMet = {});
    void take(std::string_view stretch, std::string& kept) override;
    void finish(std::string& kept) override;

  private:
    struct SlotState {
        int slot = 0;
        int block = 0;      // the block the pieces seen so far stand in
        bool past = false;  // a higher block began: the rest is kept
    };
    bool keepsMarker(int block);
    bool keepsPlainPieces() const;
    // The slot whose block the pieces up to the next marker stand in.
    int droppingSlot() const;
    std::size_t cut(std::string_view text, bool atEnd, std::string& kept);

    std::vector<SlotState> slots_;
    std::size_t slotsPast_ = 0;
    bool keeping_ = true;        // for the pieces up to the next marker
    std::size_t intoPiece_ = 0;  // bytes read of the piece the next byte is in
    std::string heldBack_;       // the start of a piece that may be a marker
    Removed removed_;
    MarkerMet markerMet_;
    int dropping_ = -1;  // while !keeping_: the slot whose block is left out
};
