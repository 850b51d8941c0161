// The undo's two ways of putting cut blocks back into a text file.
#include "msgbase/text_put_back.h"

#include <algorithm>

#include "msgbase/journal_format.h"

namespace {

constexpr int SLOTS = 10;

void account(TextVersion& version, std::string_view bytes) {
    version.length += static_cast<int64_t>(bytes.size());
    version.crc = journal::crc32(bytes, version.crc);
}

std::vector<int> allSlots() {
    std::vector<int> slots;
    for (int slot = 0; slot < SLOTS; ++slot)
        slots.push_back(slot);
    return slots;
}

}  // namespace

InsertCut::InsertCut(const std::vector<CutBlock>& blocks, TextVersion expected, TextVersion result)
    : expected_(expected), result_(result) {
    blocks_.reserve(blocks.size());
    for (const CutBlock& block : blocks)
        blocks_.push_back(&block);
    std::stable_sort(blocks_.begin(), blocks_.end(),
                     [](const CutBlock* a, const CutBlock* b) { return a->offset < b->offset; });
}

void InsertCut::putOut(std::string_view bytes, std::string& kept) {
    kept.append(bytes);
    account(made_, bytes);
}

void InsertCut::insertDueAt(int64_t at, std::string& kept) {
    while (next_ < blocks_.size() && blocks_[next_]->offset <= at) {
        putOut(blocks_[next_]->bytes, kept);
        ++next_;
    }
}

void InsertCut::take(std::string_view stretch, std::string& kept) {
    while (!stretch.empty()) {
        insertDueAt(read_.length, kept);
        // Up to the next block's place, or the whole stretch.
        std::size_t upTo = stretch.size();
        if (next_ < blocks_.size()) {
            const int64_t room = blocks_[next_]->offset - read_.length;
            upTo = std::min(upTo, static_cast<std::size_t>(room));
        }
        const std::string_view piece = stretch.substr(0, upTo);
        account(read_, piece);
        putOut(piece, kept);
        stretch.remove_prefix(upTo);
    }
}

void InsertCut::finish(std::string& kept) {
    // Blocks placed past the end say the file is not the one they came out
    // of: they go in all the same, and the check refuses the result.
    insertDueAt(INT64_MAX, kept);
}

const char* InsertCut::refusal() const {
    if (read_ != expected_ || made_ != result_)
        return NOT_AS_LEFT;
    return nullptr;
}

MergeCut::MergeCut(const std::vector<CutBlock>& blocks)
    : markers_(
          allSlots(),
          [this](int, std::string_view bytes) {
              // Every byte of the file is kept: the cut of all ten slots only
              // finds where the blocks are. What stands before the first
              // marker counts as block 0's, as a purge counts it.
              if (!markerSeen_ && !bytes.empty())
                  held_[0] = true;
              kept_->append(bytes);
          },
          [this](int block, std::string& kept) { markerMet(block, kept); }) {
    for (const CutBlock& block : blocks) {
        if (block.slot < 0 || block.slot >= SLOTS)
            continue;
        wanted_[static_cast<std::size_t>(block.slot)] = true;
        slotBytes_[static_cast<std::size_t>(block.slot)] += block.bytes;
    }
}

char MergeCut::lastOut(const std::string& kept) const {
    return kept.empty() ? lastOut_ : kept.back();
}

void MergeCut::insert(int slot, std::string& kept) {
    const auto at = static_cast<std::size_t>(slot);
    decided_[at] = true;
    if (held_[at]) {
        left_.push_back({slot, SLOT_TAKEN});
        return;
    }
    if (lastOut(kept) != '\n') {
        left_.push_back({slot, NO_LINE_START});
        return;
    }
    kept.append(slotBytes_[at]);
    putBack_.push_back(slot);
}

// Every slot below the block is settled now: a purge of it would stop at
// this marker.
void MergeCut::decideBelow(int block, std::string& kept) {
    for (int slot = 0; slot < std::min(block, SLOTS); ++slot) {
        const auto at = static_cast<std::size_t>(slot);
        if (!wanted_[at] || decided_[at])
            continue;
        const std::string& bytes = slotBytes_[at];
        // Put in before a marker, a block must end its last line.
        if (!held_[at] && !bytes.empty() && bytes.back() != '\n') {
            decided_[at] = true;
            left_.push_back({slot, NO_LINE_START});
            continue;
        }
        insert(slot, kept);
    }
}

void MergeCut::markerMet(int block, std::string& kept) {
    decideBelow(block, kept);
    // A marker below one met before is text to a purge, not its slot's block.
    if (block < SLOTS && block >= highest_)
        held_[static_cast<std::size_t>(block)] = true;
    highest_ = std::max(highest_, block);
    markerSeen_ = true;
}

void MergeCut::take(std::string_view stretch, std::string& kept) {
    kept_ = &kept;
    markers_.take(stretch, kept);
    if (!kept.empty())
        lastOut_ = kept.back();
}

void MergeCut::finish(std::string& kept) {
    kept_ = &kept;
    markers_.finish(kept);
    if (!kept.empty())
        lastOut_ = kept.back();
    for (int slot = 0; slot < SLOTS; ++slot) {
        const auto at = static_cast<std::size_t>(slot);
        if (wanted_[at] && !decided_[at])
            insert(slot, kept);
    }
}
