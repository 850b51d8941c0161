// The undo's text files: for each cut the run committed, the last first,
// the blocks it took put back into the file as the cut left it, or the
// file made again, or the blocks merged among the host's (undo.h).
#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "msgbase/undo_pass.h"
#include "platform/file_meta.h"
#include "platform/files.h"

namespace undo::detail {

namespace {

// A file read whole (a piece at a time) through a cut that keeps nothing:
// its version, and what the cut found of it. Nothing when it is missing.
struct Look {
    bool exists = false;
    bool readable = true;
    TextVersion version;
};

Look lookAt(const std::string& dosName, platform::Cut* through) {
    Look look;
    platform::RecordFile file;
    if (!file.open(dosName, true)) {
        look.readable = errno == ENOENT;
        return look;
    }
    look.exists = true;
    std::vector<uint8_t> buffer(READ_BYTES);
    std::string sink;
    int64_t at = 0;
    for (;;) {
        const long got = file.readBytesAt(at, buffer);
        if (got < 0) {
            look.readable = false;
            return look;
        }
        if (got == 0)
            break;
        const std::string_view piece(reinterpret_cast<const char*>(buffer.data()),
                                     static_cast<std::size_t>(got));
        look.version.length += got;
        look.version.crc = journal::crc32(piece, look.version.crc);
        if (through != nullptr) {
            through->take(piece, sink);
            sink.clear();
        }
        at += got;
    }
    if (through != nullptr)
        through->finish(sink);
    return look;
}

TextVersion versionOf(std::string_view bytes) {
    return {static_cast<int64_t>(bytes.size()), journal::crc32(bytes)};
}
// A try's blocks, less those of messages whose headers are left.
std::vector<CutBlock> keptFor(const std::vector<CutBlock>& blocks, uint32_t area, uint16_t file,
                              const std::set<std::pair<uint32_t, uint16_t>>& leftMessages,
                              bool& dropped) {
    std::vector<CutBlock> kept;
    dropped = false;
    for (const CutBlock& block : blocks) {
        if (leftMessages.count({area, messageNumber(file, block.slot)}) != 0) {
            dropped = true;
            continue;
        }
        kept.push_back(block);
    }
    return kept;
}

// The meta a text file had before the run, as its journal holds it.
platform::FileMeta metaOf(const journal::TextFile& text) {
    return {text.meta.uid, text.meta.gid, text.meta.mode, text.meta.attributes, text.meta.xattrs};
}

}  // namespace

void Undo::mergeInto(const TextNames& names, uint32_t area, uint16_t file, bool exists,
                     const journal::TextFile& meta, const std::vector<CutBlock>& blocks) {
    const auto merge = std::make_shared<MergeCut>(blocks);
    bool changed = false;
    if (settings_.dryRun || !exists) {
        // The file as it is (nothing, when it is missing) through the merge.
        std::string made;
        if (exists) {
            lookAt(names.names.text, merge.get());
        } else {
            merge->finish(made);
        }
        if (!merge->putBack().empty()) {
            if (settings_.dryRun) {
                changed = true;
            } else {
                const platform::RemakeResult made_ = platform::remakeFile(
                    names.names.text, names.names.temporary, made, metaOf(meta));
                if (made_.outcome == platform::RemakeOutcome::Made) {
                    changed = true;
                } else {
                    const std::string why = made_.outcome == platform::RemakeOutcome::NameTaken
                                                ? HOST_MADE_TEXT_FILE
                                                : made_.reason;
                    for (const int slot : merge->putBack())
                        leave(area, messageNumber(file, slot), why);
                }
            }
        }
    } else {
        std::shared_ptr<MergeCut> last;
        const platform::RewriteResult result =
            platform::rewriteFile(names.names.text, names.names.temporary, [&blocks, &last] {
                last = std::make_shared<MergeCut>(blocks);
                // The rewrite owns its cut; the last one made tells the result.
                struct Shared final : platform::Cut {
                    explicit Shared(std::shared_ptr<MergeCut> cut) : cut_(std::move(cut)) {}
                    void take(std::string_view stretch, std::string& kept) override {
                        cut_->take(stretch, kept);
                    }
                    void finish(std::string& kept) override { cut_->finish(kept); }
                    std::shared_ptr<MergeCut> cut_;
                };
                return std::make_unique<Shared>(last);
            });
        if (result.outcome == platform::RewriteOutcome::Replaced) {
            changed = true;
        } else if (result.outcome != platform::RewriteOutcome::Unchanged) {
            const std::string why =
                result.reason.empty() ? "its text file could not be rewritten" : result.reason;
            leaveAll(area, file, blocks, why);
            return;
        }
        if (last) {
            for (const MergeCut::Left& left : last->left())
                leave(area, messageNumber(file, left.slot), left.why);
        }
        if (changed) {
            ++out_.texts;
        }
        return;
    }
    for (const MergeCut::Left& left : merge->left())
        leave(area, messageNumber(file, left.slot), left.why);
    if (changed) {
        ++out_.texts;
        wouldPutBack(names.area, 0, names.names.text);
    }
}

void Undo::putTextBack(uint32_t area, uint16_t file, const Index::Try& attempt,
                       const journal::TextFile& meta, const std::vector<CutBlock>& all) {
    TextNames names{areaPath(area), textFileNames(areaPath(area), file)};
    bool dropped = false;
    const std::vector<CutBlock> blocks = keptFor(all, area, file, leftMessages_, dropped);
    if (blocks.empty())
        return;
    const TextVersion after{attempt.cut.lengthAfter, attempt.cut.crcAfter};
    const TextVersion before{attempt.cut.lengthBefore, attempt.cut.crcBefore};
    // Most files are as the run left them: put back at once, the file read
    // once, its copy flushed with the batch's others. The cut refuses any
    // other file, which is then looked at below.
    if (!settings_.dryRun && !dropped) {
        const auto shared = std::make_shared<const std::vector<CutBlock>>(blocks);
        const platform::RewriteResult result = platform::rewriteFile(
            names.names.text, names.names.temporary,
            [shared, after, before] { return std::make_unique<InsertCut>(*shared, after, before); },
            &batch_);
        switch (result.outcome) {
            case platform::RewriteOutcome::Batched:
            case platform::RewriteOutcome::Replaced: {
                // Counted as it takes its file's place (afterEachChange).
                Pending& pending = pending_[names.names.text];
                pending.area = area;
                pending.file = file;
                for (const CutBlock& block : blocks)
                    pending.slots.push_back(block.slot);
                if (result.outcome == platform::RewriteOutcome::Replaced)
                    pending_.erase(names.names.text);
                return;
            }
            case platform::RewriteOutcome::Failed:
                if (result.reason != InsertCut::NOT_AS_LEFT) {
                    leaveAll(area, file, blocks, result.reason);
                    return;
                }
                break;
            case platform::RewriteOutcome::Missing:
                break;
            case platform::RewriteOutcome::Removed:
            case platform::RewriteOutcome::Unchanged:
            case platform::RewriteOutcome::Held:
                return;
        }
    }
    const Look look = lookAt(names.names.text, nullptr);
    if (!look.readable) {
        leaveAll(area, file, blocks, "its text file cannot be read");
        return;
    }
    if (look.exists && look.version == before)
        return;  // put back already, or the run never renamed its copy
    if (settings_.dryRun && !dropped && look.exists && look.version == after) {
        ++out_.texts;
        wouldPutBack(names.area, 0, names.names.text);
        return;
    }
    if (!dropped && !look.exists && attempt.cut.removed) {
        // Removed by the cut: made again as it was, its blocks in the order
        // the cut met them.
        std::string bytes;
        for (const CutBlock& block : blocks)
            bytes += block.bytes;
        if (versionOf(bytes) == before) {
            if (settings_.dryRun) {
                ++out_.texts;
                wouldPutBack(names.area, 0, names.names.text);
                return;
            }
            const platform::RemakeResult made =
                platform::remakeFile(names.names.text, names.names.temporary, bytes, metaOf(meta));
            if (made.outcome == platform::RemakeOutcome::Made) {
                ++out_.texts;
                return;
            }
            if (made.outcome == platform::RemakeOutcome::Failed) {
                leaveAll(area, file, blocks, made.reason);
                return;
            }
            // The host made the file meanwhile: its blocks stay, ours go among them.
            mergeInto(names, area, file, true, meta, blocks);
            return;
        }
    }
    const Look now = lookAt(names.names.text, nullptr);
    mergeInto(names, area, file, now.exists, meta, blocks);
}

// Cut by cut, the last of each file first: each pass takes, for every file,
// the committed cut that many from its last.
bool Undo::putTextsBack() {
    // A killed run may have left a copy at its temporary name beside a
    // text file it was cutting: gone before anything is put back.
    if (!settings_.dryRun) {
        LeftoverSweep leftovers(platform::fileStampNow());
        for (const auto& [key, tries] : index_.files)
            leftovers.beforeWriting(areaPath(key >> 16));
    }
    std::map<uint32_t, std::vector<const Index::Try*>> committed;
    std::size_t rounds = 0;
    for (const auto& [key, tries] : index_.files) {
        auto& list = committed[key];
        for (const Index::Try& attempt : tries) {
            if (attempt.hasCut && !attempt.abandoned)
                list.push_back(&attempt);
        }
        rounds = std::max(rounds, list.size());
    }
    for (std::size_t round = 0; round < rounds && !stop(); ++round) {
        // This round's try of each file, by the ordinal of its TextFile entry.
        std::unordered_map<uint32_t, const Index::Try*> startingAt;
        for (const auto& [key, list] : committed) {
            if (list.size() > round)
                startingAt[list[list.size() - 1 - round]->start] = list[list.size() - 1 - round];
        }
        struct Open {
            const Index::Try* attempt;
            journal::TextFile meta;
            std::vector<CutBlock> blocks;
        };
        std::unordered_map<uint64_t, Open> open;  // by fileKey
        const bool read =
            eachEntry(journal_, index_.entries, [&](uint32_t ordinal, const journal::Entry& entry) {
                if (stopped_)
                    return;
                if (const auto* text = std::get_if<journal::TextFile>(&entry)) {
                    const auto found = startingAt.find(ordinal);
                    if (found != startingAt.end())
                        open[fileKey(text->area, text->file)] = {found->second, *text, {}};
                    return;
                }
                if (const auto* block = std::get_if<journal::TextBlock>(&entry)) {
                    const auto found = open.find(fileKey(block->area, block->file));
                    if (found != open.end())
                        found->second.blocks.push_back({block->slot, block->offset, block->bytes});
                    return;
                }
                const auto* cut = std::get_if<journal::TextCut>(&entry);
                if (cut == nullptr)
                    return;
                const auto found = open.find(fileKey(cut->area, cut->file));
                if (found == open.end() || found->second.attempt->end != ordinal)
                    return;
                if (!stop())
                    putTextBack(cut->area, cut->file, *found->second.attempt, found->second.meta,
                                found->second.blocks);
                open.erase(found);
            });
        // This round's copies take their files' places (a stop included:
        // each is complete and checked) before the next round reads them.
        batch_.commit();
        if (!read)
            return false;
    }
    return true;
}

}  // namespace undo::detail
