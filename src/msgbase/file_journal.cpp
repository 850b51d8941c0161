#include "msgbase/file_journal.h"

#include <cerrno>
#include <string_view>
#include <utility>

FileJournal::FileJournal(platform::JournalFile file, std::string dosName, int64_t synced,
                         MakeRoom makeRoom)
    : file_(std::move(file)),
      dosName_(std::move(dosName)),
      makeRoom_(std::move(makeRoom)),
      synced_(synced) {}

std::unique_ptr<FileJournal> FileJournal::create(const std::string& dosName, MakeRoom makeRoom) {
    platform::JournalFile file;
    if (!file.create(dosName))
        return nullptr;
    std::unique_ptr<FileJournal> journal(
        new FileJournal(std::move(file), dosName, 0, std::move(makeRoom)));
    journal->held_ = journal::fileHeader();
    journal->flusher_.start(journal->file_);
    return journal;
}

std::unique_ptr<FileJournal> FileJournal::reopen(const std::string& dosName, int64_t goodLength,
                                                 MakeRoom makeRoom) {
    platform::JournalFile file;
    if (!file.openForAppend(dosName, goodLength))
        return nullptr;
    std::unique_ptr<FileJournal> journal(
        new FileJournal(std::move(file), dosName, goodLength, std::move(makeRoom)));
    journal->flusher_.start(journal->file_);
    return journal;
}

uint32_t FileJournal::areaId(const std::string& areaPath) {
    const auto found = areas_.find(areaPath);
    if (found != areas_.end())
        return found->second;
    const auto id = static_cast<uint32_t>(areas_.size() + 1);
    areas_.emplace(areaPath, id);
    add(journal::Area{id, areaPath});
    return id;
}

bool FileJournal::add(const journal::Entry& entry) {
    if (failed_)
        return false;
    journal::appendEntry(entry, held_);
    return added();
}

bool FileJournal::addChange(const journal::HeaderChange& change) {
    if (failed_)
        return false;
    journal::appendHeaderChange(change, held_);
    return added();
}

bool FileJournal::added() {
    if (held_.size() - heldWritten_ >= HOLD_BYTES)
        return flush();
    return true;
}

bool FileJournal::flush() {
    return flushed(startFlush());
}

uint64_t FileJournal::startFlush() {
    if (failed_)
        return 0;
    const int64_t end = synced_ + static_cast<int64_t>(held_.size());
    // Nothing new since the last flush asked (or made): that one's mark.
    if (heldWritten_ == held_.size() && (held_.empty() || (pending_ > 0 && requested_ == end)))
        return static_cast<uint64_t>(end);
    return writeAndStart();
}

uint64_t FileJournal::writeAndStart() {
    bool roomMade = false;
    for (;;) {
        const int64_t end = synced_ + static_cast<int64_t>(held_.size());
        const std::string_view rest = std::string_view(held_).substr(heldWritten_);
        bool ok = file_.append(rest);
        if (ok) {
            heldWritten_ = held_.size();
            if (flusher_.running()) {
                if (flusher_.request(end)) {
                    ++pending_;
                    requested_ = end;
                    return static_cast<uint64_t>(end);
                }
                // The helper is gone: what it was asked is made here too.
                flusher_.stop();
                pending_ = 0;
            }
        }
        ok = ok && file_.flush();
        if (ok) {
            pending_ = 0;
            acknowledge(end);
            return static_cast<uint64_t>(end);
        }
        const int error = errno;
        // Nothing is cut back under a flush still under way: the answers
        // to what was asked come first.
        if (!drain())
            return 0;
        // A flush that failed may have lost what the writes put out, so
        // all that was held is written again from the last good length.
        heldWritten_ = 0;
        if (error != ENOSPC || roomMade || !makeRoom_ || !file_.truncate(synced_) || !makeRoom_()) {
            fail(error);
            return 0;
        }
        roomMade = true;
    }
}

bool FileJournal::flushed(uint64_t mark) {
    while (!failed_ && mark != 0 && synced_ < static_cast<int64_t>(mark)) {
        if (pending_ == 0) {
            // Never asked (the helper went before it was): made in place.
            if (writeAndStart() == 0)
                return false;
            continue;
        }
        int64_t answered = 0;
        int error = 0;
        switch (flusher_.await(answered, error)) {
            case platform::JournalFlusher::Answer::Flushed:
                --pending_;
                acknowledge(answered);
                break;
            case platform::JournalFlusher::Answer::Failed:
                fail(error);
                return false;
            case platform::JournalFlusher::Answer::Gone:
                // Whether it flushed is not known: the flush is made here,
                // of everything in the file.
                flusher_.stop();
                pending_ = 0;
                if (!file_.flush()) {
                    fail(errno);
                    return false;
                }
                acknowledge(synced_ + static_cast<int64_t>(heldWritten_));
                break;
        }
    }
    return !failed_ && mark != 0;
}

void FileJournal::acknowledge(int64_t mark) {
    if (mark <= synced_)
        return;
    const auto bytes = static_cast<std::size_t>(mark - synced_);
    held_.erase(0, bytes);
    heldWritten_ -= bytes;
    synced_ = mark;
}

bool FileJournal::fail(int error) {
    failed_ = true;
    failure_ = dosName_ + ": " + platform::journalErrorText(error);
    // A flush still under way ends first; its answer no longer counts.
    flusher_.stop();
    pending_ = 0;
    // What the run made was made only after a good flush: the journal ends
    // where that flush left it, not in entries of changes never made.
    (void)file_.truncate(synced_);
    held_.clear();
    held_.shrink_to_fit();
    heldWritten_ = 0;
    return false;
}
