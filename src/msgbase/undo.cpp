// The undo of one run, in passes over its journal: the first finds what
// there is to put back (the last change of each record, the cuts committed
// to each text file); the second looks at each header record as it is now;
// then, cut by cut, the last first, the text files; the last puts the
// header records back.
#include "msgbase/undo.h"

#include <memory>
#include <unordered_map>
#include <variant>

#include "msgbase/message_header.h"
#include "msgbase/undo_pass.h"

namespace undo {

namespace detail {

namespace {

// Whether an undo of the run has ended complete, after this entry.
bool undoneAfter(bool undone, const journal::Entry& entry) {
    if (const auto* end = std::get_if<journal::UndoEnd>(&entry))
        return undone || end->complete;
    // An undo that starts again may find more to do than the last one.
    if (std::holds_alternative<journal::UndoStart>(entry))
        return false;
    return undone;
}

void indexEntry(Index& index, uint32_t ordinal, const journal::Entry& entry) {
    if (const auto* start = std::get_if<journal::RunStart>(&entry)) {
        index.run = start->run;
    } else if (const auto* area = std::get_if<journal::Area>(&entry)) {
        index.areas[area->id] = area->path;
    } else if (const auto* change = std::get_if<journal::HeaderChange>(&entry)) {
        index.headers.made(*change, ordinal);
    } else if (const auto* notMade = std::get_if<journal::HeaderNotMade>(&entry)) {
        index.headers.notMade(*notMade);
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
    } else {
        index.undone = undoneAfter(index.undone, entry);
    }
}
// The record as it was before the run, for each record whose last change
// a pass over the journal meets: its first change's "before", kept from
// where the pass met that one.
class BeforeRun {
  public:
    // Nothing for a record's first change that is not its last too.
    std::optional<journal::Record> at(uint8_t role, uint64_t key,
                                      const journal::HeaderChange& change) {
        if (role == FIRST_CHANGE) {
            firstBefore_[key] = change.before;
            return std::nullopt;
        }
        if ((role & FIRST_CHANGE) != 0)
            return change.before;
        const journal::Record before = firstBefore_[key];
        firstBefore_.erase(key);
        return before;
    }

  private:
    // The "before" of records changed more than once, until their last change.
    std::unordered_map<uint64_t, journal::Record> firstBefore_;
};

}  // namespace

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
    const journal::HeaderChanges& headers = index_.headers;
    for (const auto& [key, last] : headers.standing()) {
        int32_t first = last;
        while (headers.at(first).previous >= 0)
            first = headers.at(first).previous;
        roles_[headers.at(first).ordinal] |= FIRST_CHANGE;
        roles_[headers.at(last).ordinal] |= LAST_CHANGE;
    }
    index_.headers.forgetLinks();
    return true;
}

bool Undo::lookAtHeaders() {
    BeforeRun beforeRun;
    return eachEntry(journal_, index_.entries, [&](uint32_t ordinal, const journal::Entry& entry) {
        const uint8_t role = roles_[ordinal];
        const auto* change = std::get_if<journal::HeaderChange>(&entry);
        if (role == 0 || change == nullptr)
            return;
        const uint64_t key = recordKey(change->area, change->offset);
        const std::optional<journal::Record> before = beforeRun.at(role, key, *change);
        if (!before)
            return;
        Record& record = records_[key];
        record.number = HeaderView(before->data()).number();
        MessageHeader now;
        HeaderFile* file = headerFile(change->area, false);
        if (file == nullptr || !rereadHeaderAt(*file, change->offset, now)) {
            record.state = RecordState::Left;
            leave(change->area, record.number, HEADER_FILE_GONE);
        } else if (now.bytes == change->after) {
            record.state = RecordState::PutBack;
        } else if (now.bytes == *before) {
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

bool Undo::putHeadersBack() {
    BeforeRun beforeRun;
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
            const std::optional<journal::Record> before = beforeRun.at(role, key, *change);
            if (!before || stop())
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
                if (now.bytes != *before)
                    leave(change->area, number, HOST_CHANGED_RECORD);
                return;
            }
            MessageHeader put;
            put.bytes = *before;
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

}  // namespace detail

Outcome undoRun(JournalSource& journal, UndoMarks* marks, const Settings& settings) {
    detail::Undo undo(journal, marks, settings);
    return undo.run();
}

bool undoneAlready(JournalSource& journal) {
    bool undone = false;
    const bool read =
        detail::eachEntry(journal, UINT32_MAX, [&undone](uint32_t, const journal::Entry& entry) {
            undone = detail::undoneAfter(undone, entry);
        });
    return read && undone;
}

}  // namespace undo
