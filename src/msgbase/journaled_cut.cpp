// A text file's cut, told to the journal block by block as it is made.
#include "msgbase/journaled_cut.h"

#include <cerrno>
#include <utility>

#include "platform/file_meta.h"

namespace {

// A block larger than this goes to the journal in pieces, each a TextBlock
// of the same slot at the same place: a journal is written as it goes,
// never held whole.
constexpr std::size_t MOST_BLOCK_PIECE = 256 * 1024;

journal::FileMetaEntry metaEntry(const platform::FileMeta& meta) {
    journal::FileMetaEntry entry;
    entry.uid = meta.uid;
    entry.gid = meta.gid;
    entry.mode = meta.mode;
    entry.attributes = meta.attributes;
    entry.xattrs = meta.xattrs;
    return entry;
}

}  // namespace

void TextTries::abandoned(uint16_t file) {
    if (!open_[file])
        return;
    placed(file);
    journal_.add(journal::TextAbandoned{journal_.area(), file});
}

void TextTries::abandonAll() {
    if (openCount_ == 0)
        return;
    for (std::size_t file = 0; file < open_.size() && openCount_ != 0; ++file) {
        if (open_[file])
            abandoned(static_cast<uint16_t>(file));
    }
}

JournaledCut::JournaledCut(const std::vector<int>& slots, TextTries& tries, uint16_t fileNumber,
                           std::string dosName)
    : tries_(tries),
      journal_(tries.journal()),
      file_(fileNumber),
      dosName_(std::move(dosName)),
      cut_(slots, [this](int slot, std::string_view bytes) { removed(slot, bytes); }) {
    // A try before this one at the same file did not take its place: the
    // host changed the file meanwhile, and it is read afresh.
    tries_.abandoned(file_);
}

// The file's meta, read before its first block is told: a file the cut
// empties is removed, and an undo makes it again from this. One whose meta
// cannot be read is journaled with none; the file's own rewrite, which
// gives its copy the same meta, refuses such a file anyway.
void JournaledCut::start() {
    started_ = true;
    tries_.started(file_);
    journal::TextFile entry;
    entry.area = journal_.area();
    entry.file = file_;
    platform::FileMeta meta;
    if (platform::readFileMeta(dosName_, meta))
        entry.meta = metaEntry(meta);
    journal_.add(entry);
    block_.area = entry.area;
    block_.file = file_;
}

void JournaledCut::endBlock() {
    if (!inBlock_)
        return;
    journal_.add(block_);
    block_.bytes.clear();
    inBlock_ = false;
}

void JournaledCut::removed(int slot, std::string_view bytes) {
    if (!started_)
        start();
    const int64_t at = keptBytes_ + static_cast<int64_t>(kept_->size() - keptAtStart_);
    if (inBlock_ && (block_.slot != slot || block_.offset != at ||
                     block_.bytes.size() + bytes.size() > MOST_BLOCK_PIECE))
        endBlock();
    if (!inBlock_) {
        inBlock_ = true;
        block_.slot = static_cast<uint8_t>(slot);
        block_.offset = at;
    }
    block_.bytes.append(bytes);
}

void JournaledCut::sawKept(const std::string& kept) {
    const std::string_view added = std::string_view(kept).substr(keptAtStart_);
    crcAfter_ = journal::crc32(added, crcAfter_);
    keptBytes_ += static_cast<int64_t>(added.size());
    kept_ = nullptr;
}

void JournaledCut::take(std::string_view stretch, std::string& kept) {
    readBytes_ += static_cast<int64_t>(stretch.size());
    crcBefore_ = journal::crc32(stretch, crcBefore_);
    kept_ = &kept;
    keptAtStart_ = kept.size();
    cut_.take(stretch, kept);
    sawKept(kept);
}

// The copy is complete: its lengths and CRCs let an undo tell the file's
// two versions apart, whether or not the rename came.
void JournaledCut::finish(std::string& kept) {
    kept_ = &kept;
    keptAtStart_ = kept.size();
    cut_.finish(kept);
    sawKept(kept);
    if (!started_)
        return;
    endBlock();
    journal::TextCut cut;
    cut.area = journal_.area();
    cut.file = file_;
    cut.removed = keptBytes_ == 0;
    cut.lengthBefore = readBytes_;
    cut.crcBefore = crcBefore_;
    cut.lengthAfter = keptBytes_;
    cut.crcAfter = crcAfter_;
    journal_.add(cut);
}
