// The undo of one run, in passes over its journal: the first finds what
// there is to put back (the last change of each record, the cuts committed
// to each text file); the second looks at each header record as it is now;
// then, cut by cut, the last first, the text files; the last puts the
// header records back.
#include "msgbase/undo.h"

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>
#include <variant>

#include "msgbase/message_header.h"
#include "msgbase/purge.h"
#include "msgbase/text_put_back.h"
#include "platform/file_meta.h"
#include "platform/file_rewrite.h"
#include "platform/files.h"

namespace undo {
namespace {

constexpr std::size_t READ_BYTES = 64 * 1024;
constexpr uint16_t MESSAGES_PER_FILE = 10;

// Reads the journal once from its first entry, handing each entry with its
// ordinal to `visit`; entries from `limit` on (the undo's own, added since
// the first pass) are not looked at. False when the journal could not be
// read to its end.
template <typename Visit>
bool eachEntry(JournalSource& source, uint32_t limit, Visit&& visit) {
    if (!source.restart())
        return false;
    journal::EntryReader reader;
    auto buffer = std::make_unique<char[]>(READ_BYTES);
    uint32_t ordinal = 0;
    for (;;) {
        const long got = source.read(buffer.get(), READ_BYTES);
        if (got < 0)
            return false;
        if (got == 0)
            reader.endOfFile();
        else
            reader.feed(std::string_view(buffer.get(), static_cast<std::size_t>(got)));
        while (std::optional<journal::Entry> entry = reader.next()) {
            if (ordinal >= limit)
                return true;
            visit(ordinal++, *entry);
        }
        if (got == 0 || reader.ended())
            return true;
    }
}

uint64_t recordKey(uint32_t area, int64_t offset) {
    return (static_cast<uint64_t>(area) << 40) | static_cast<uint64_t>(offset);
}
uint32_t fileKey(uint32_t area, uint16_t file) {
    return (area << 16) | file;
}

uint16_t messageNumber(uint16_t file, int slot) {
    return static_cast<uint16_t>((file - 1) * MESSAGES_PER_FILE + slot + 1);
}

// What the first pass finds.
struct Index {
    uint32_t entries = 0;
    uint32_t run = 0;
    bool undone = false;  // an undo of it ended complete
    std::unordered_map<uint32_t, std::string> areas;

    // Each header change made, linked to the one before it of its record.
    struct Change {
        uint64_t key;
        uint32_t ordinal;
        int32_t previous;
    };
    std::vector<Change> changes;
    std::unordered_map<uint64_t, int32_t> lastChange;  // per record

    // Each try at cutting a text file; those with a TextCut and no
    // TextAbandoned after it were committed (their rename may not have come).
    struct Try {
        uint32_t start = 0;
        uint32_t end = 0;
        journal::TextCut cut;
        bool hasCut = false;
        bool abandoned = false;
    };
    std::map<uint32_t, std::vector<Try>> files;  // by fileKey, in the journal's order
};

void indexEntry(Index& index, uint32_t ordinal, const journal::Entry& entry) {
    if (const auto* start = std::get_if<journal::RunStart>(&entry)) {
        index.run = start->run;
    } else if (const auto* area = std::get_if<journal::Area>(&entry)) {
        index.areas[area->id] = area->path;
    } else if (const auto* change = std::get_if<journal::HeaderChange>(&entry)) {
        const uint64_t key = recordKey(change->area, change->offset);
        const auto last = index.lastChange.find(key);
        const int32_t previous = last == index.lastChange.end() ? -1 : last->second;
        index.changes.push_back({key, ordinal, previous});
        index.lastChange[key] = static_cast<int32_t>(index.changes.size() - 1);
    } else if (const auto* notMade = std::get_if<journal::HeaderNotMade>(&entry)) {
        const auto last = index.lastChange.find(recordKey(notMade->area, notMade->offset));
        if (last != index.lastChange.end()) {
            last->second = index.changes[static_cast<std::size_t>(last->second)].previous;
            if (last->second < 0)
                index.lastChange.erase(last);
        }
    } else if (const auto* text = std::get_if<journal::TextFile>(&entry)) {
        Index::Try attempt;
        attempt.start = ordinal;
        index.files[fileKey(text->area, text->file)].push_back(attempt);
    } else if (const auto* cut = std::get_if<journal::TextCut>(&entry)) {
        auto& tries = index.files[fileKey(cut->area, cut->file)];
        if (!tries.empty() && !tries.back().hasCut) {
            tries.back().cut = *cut;
            tries.back().hasCut = true;
            tries.back().end = ordinal;
        }
    } else if (const auto* abandoned = std::get_if<journal::TextAbandoned>(&entry)) {
        auto& tries = index.files[fileKey(abandoned->area, abandoned->file)];
        if (!tries.empty())
            tries.back().abandoned = true;
    } else if (const auto* end = std::get_if<journal::UndoEnd>(&entry)) {
        index.undone = index.undone || end->complete;
    } else if (std::holds_alternative<journal::UndoStart>(entry)) {
        // An undo that starts again may find more to do than the last one.
        index.undone = false;
    }
}

// Roles of the header changes in the later passes.
constexpr uint8_t FIRST_CHANGE = 1;  // its "before" is the record before the run
constexpr uint8_t LAST_CHANGE = 2;   // its "after" is what the run left

enum class RecordState : uint8_t { PutBack, Already, Left };

struct Record {
    RecordState state = RecordState::Left;
    uint16_t number = 0;
};

// A text file's DOS names and its area's.
struct TextNames {
    std::string area;
    TextFileNames names;
};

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

class Undo {
  public:
    Undo(JournalSource& journal, UndoMarks* marks, const Settings& settings)
        : journal_(journal), marks_(marks), settings_(settings) {
        batch_.afterEachChange([this](std::string_view dosName, platform::RewriteOutcome) {
            ++out_.texts;
            pending_.erase(std::string(dosName));
        });
    }

    Outcome run();

  private:
    bool stop() {
        if (!stopped_ && settings_.stopAsked && settings_.stopAsked())
            stopped_ = true;
        return stopped_;
    }
    void leave(uint32_t area, uint16_t number, std::string why) {
        out_.left.push_back({areaPath(area), number, std::move(why)});
    }
    const std::string& areaPath(uint32_t area) {
        static const std::string none;
        const auto found = index_.areas.find(area);
        return found == index_.areas.end() ? none : found->second;
    }
    HeaderFile* headerFile(uint32_t area, bool forWriting);
    bool markRoles();
    bool lookAtHeaders();
    bool putTextsBack();
    void putTextBack(uint32_t area, uint16_t file, const Index::Try& attempt,
                     const journal::TextFile& meta, const std::vector<CutBlock>& blocks);
    void mergeInto(const TextNames& names, uint32_t area, uint16_t file, bool exists,
                   const journal::TextFile& meta, const std::vector<CutBlock>& blocks);
    bool putHeadersBack();
    void wouldPutBack(const std::string& area, uint16_t number, const std::string& textFile) {
        if (settings_.wouldPutBack)
            settings_.wouldPutBack({area, number, textFile});
    }

    JournalSource& journal_;
    UndoMarks* marks_;
    const Settings& settings_;
    Outcome out_;
    Index index_;
    bool stopped_ = false;
    std::vector<uint8_t> roles_;  // per entry ordinal
    std::unordered_map<uint64_t, Record> records_;
    // The messages whose headers are left: their texts stay as they are.
    std::set<std::pair<uint32_t, uint16_t>> leftMessages_;
    // The header file open for the area worked in.
    uint32_t openArea_ = 0;
    bool openForWriting_ = false;
    std::unique_ptr<HeaderFile> header_;
    // The copies of the files put back where the run left them share their
    // flushes; each is counted as it takes its file's place.
    struct Pending {
        uint32_t area = 0;
        uint16_t file = 0;
        std::vector<int> slots;
    };
    std::unordered_map<std::string, Pending> pending_;  // by DOS name, until placed
    platform::RewriteBatch batch_{[this](std::string_view dosName, const std::string& reason) {
        const auto found = pending_.find(std::string(dosName));
        if (found == pending_.end())
            return;
        for (const int slot : found->second.slots)
            leave(found->second.area, messageNumber(found->second.file, slot), reason);
        pending_.erase(found);
    }};
};

HeaderFile* Undo::headerFile(uint32_t area, bool forWriting) {
    if (header_ && openArea_ == area && openForWriting_ == forWriting)
        return header_->isOpen() ? header_.get() : nullptr;
    if (header_ && header_->isOpen()) {
        syncHeaderFile(*header_);
        closeHeaderFile(*header_);
    }
    header_ = std::make_unique<HeaderFile>();
    openArea_ = area;
    openForWriting_ = forWriting;
    if (!openHeaderFile(*header_, areaPath(area), !forWriting))
        return nullptr;
    return header_.get();
}

// Each record's first change made and its last: the record goes back to the
// first's "before" where it still holds the last's "after".
bool Undo::markRoles() {
    roles_.assign(index_.entries, 0);
    for (const auto& [key, last] : index_.lastChange) {
        int32_t first = last;
        while (index_.changes[static_cast<std::size_t>(first)].previous >= 0)
            first = index_.changes[static_cast<std::size_t>(first)].previous;
        roles_[index_.changes[static_cast<std::size_t>(first)].ordinal] |= FIRST_CHANGE;
        roles_[index_.changes[static_cast<std::size_t>(last)].ordinal] |= LAST_CHANGE;
    }
    index_.changes.clear();
    index_.changes.shrink_to_fit();
    return true;
}

bool Undo::lookAtHeaders() {
    // The "before" of records changed more than once, until their last change.
    std::unordered_map<uint64_t, journal::Record> firstBefore;
    return eachEntry(journal_, index_.entries, [&](uint32_t ordinal, const journal::Entry& entry) {
        const uint8_t role = roles_[ordinal];
        const auto* change = std::get_if<journal::HeaderChange>(&entry);
        if (role == 0 || change == nullptr)
            return;
        const uint64_t key = recordKey(change->area, change->offset);
        if (role == FIRST_CHANGE) {
            firstBefore[key] = change->before;
            return;
        }
        journal::Record before = change->before;
        if ((role & FIRST_CHANGE) == 0) {
            before = firstBefore[key];
            firstBefore.erase(key);
        }
        Record& record = records_[key];
        record.number = HeaderView(before.data()).number();
        MessageHeader now;
        HeaderFile* file = headerFile(change->area, false);
        if (file == nullptr || !rereadHeaderAt(*file, change->offset, now)) {
            record.state = RecordState::Left;
            leave(change->area, record.number, HEADER_FILE_GONE);
        } else if (now.bytes == change->after) {
            record.state = RecordState::PutBack;
        } else if (now.bytes == before) {
            record.state = RecordState::Already;
            return;
        } else {
            record.state = RecordState::Left;
            leave(change->area, record.number, HOST_CHANGED_RECORD);
        }
        if (record.state == RecordState::Left)
            leftMessages_.insert({change->area, HeaderView(change->after.data()).number()});
    });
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
                platform::FileMeta fileMeta{meta.meta.uid, meta.meta.gid, meta.meta.mode,
                                            meta.meta.attributes, meta.meta.xattrs};
                const platform::RemakeResult made_ =
                    platform::remakeFile(names.names.text, names.names.temporary, made, fileMeta);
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
            for (const CutBlock& block : blocks)
                leave(area, messageNumber(file, block.slot), why);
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
                    for (const CutBlock& block : blocks)
                        leave(area, messageNumber(file, block.slot), result.reason);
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
        for (const CutBlock& block : blocks)
            leave(area, messageNumber(file, block.slot), "its text file cannot be read");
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
            platform::FileMeta fileMeta{meta.meta.uid, meta.meta.gid, meta.meta.mode,
                                        meta.meta.attributes, meta.meta.xattrs};
            const platform::RemakeResult made =
                platform::remakeFile(names.names.text, names.names.temporary, bytes, fileMeta);
            if (made.outcome == platform::RemakeOutcome::Made) {
                ++out_.texts;
                return;
            }
            if (made.outcome == platform::RemakeOutcome::Failed) {
                for (const CutBlock& block : blocks)
                    leave(area, messageNumber(file, block.slot), made.reason);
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
        std::unordered_map<uint32_t, Open> open;  // by fileKey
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

bool Undo::putHeadersBack() {
    std::unordered_map<uint64_t, journal::Record> firstBefore;
    const bool read =
        eachEntry(journal_, index_.entries, [&](uint32_t ordinal, const journal::Entry& entry) {
            const uint8_t role = roles_[ordinal];
            const auto* change = std::get_if<journal::HeaderChange>(&entry);
            if (role == 0 || change == nullptr || stopped_)
                return;
            const uint64_t key = recordKey(change->area, change->offset);
            const auto found = records_.find(key);
            if (found == records_.end() || found->second.state != RecordState::PutBack)
                return;
            if (role == FIRST_CHANGE) {
                firstBefore[key] = change->before;
                return;
            }
            journal::Record before = change->before;
            if ((role & FIRST_CHANGE) == 0) {
                before = firstBefore[key];
                firstBefore.erase(key);
            }
            if (stop())
                return;
            const uint16_t number = found->second.number;
            if (settings_.dryRun) {
                ++out_.headers;
                wouldPutBack(areaPath(change->area), number, "");
                return;
            }
            // Read again just before the write: the host may have taken the
            // record since the look.
            MessageHeader now;
            HeaderFile* file = headerFile(change->area, true);
            if (file == nullptr || !rereadHeaderAt(*file, change->offset, now) ||
                !headerFileInPlace(*file, change->offset)) {
                leave(change->area, number, HEADER_FILE_GONE);
                return;
            }
            if (now.bytes != change->after) {
                if (now.bytes != before)
                    leave(change->area, number, HOST_CHANGED_RECORD);
                return;
            }
            MessageHeader put;
            put.bytes = before;
            if (!writeHeaderAt(*file, change->offset, put)) {
                leave(change->area, number, "its header could not be written");
                return;
            }
            ++out_.headers;
        });
    if (header_ && header_->isOpen()) {
        syncHeaderFile(*header_);
        closeHeaderFile(*header_);
    }
    return read;
}

Outcome Undo::run() {
    if (!eachEntry(journal_, UINT32_MAX, [this](uint32_t ordinal, const journal::Entry& entry) {
            index_.entries = ordinal + 1;
            indexEntry(index_, ordinal, entry);
        })) {
        out_.ended = Outcome::Ended::Unreadable;
        return out_;
    }
    out_.run = index_.run;
    for (const auto& [id, path] : index_.areas) {
        if (settings_.areaAllowed && !settings_.areaAllowed(path)) {
            out_.ended = Outcome::Ended::AreaRefused;
            out_.refusedArea = path;
            return out_;
        }
    }
    if (index_.undone) {
        out_.alreadyUndone = true;
        return out_;
    }
    markRoles();
    if (!lookAtHeaders()) {
        out_.ended = Outcome::Ended::Unreadable;
        return out_;
    }
    if (header_)
        header_.reset();
    if (!settings_.dryRun && marks_ != nullptr &&
        !marks_->mark(journal::UndoStart{settings_.nowSeconds})) {
        out_.ended = Outcome::Ended::NotMarked;
        return out_;
    }
    bool read = putTextsBack();
    if (read && !stop())
        read = putHeadersBack();
    if (!read)
        out_.ended = Outcome::Ended::Unreadable;
    else if (stopped_)
        out_.ended = Outcome::Ended::Stopped;
    if (!settings_.dryRun && marks_ != nullptr) {
        journal::UndoEnd end;
        // What is left is the host's now: no later undo puts it back either.
        end.complete = out_.ended == Outcome::Ended::Done;
        end.headers = out_.headers;
        end.texts = out_.texts;
        end.left = static_cast<uint32_t>(out_.left.size());
        marks_->mark(end);
    }
    return out_;
}

}  // namespace

Outcome undoRun(JournalSource& journal, UndoMarks* marks, const Settings& settings) {
    Undo undo(journal, marks, settings);
    return undo.run();
}

}  // namespace undo
