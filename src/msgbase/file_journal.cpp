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
    return journal;
}

std::unique_ptr<FileJournal> FileJournal::reopen(const std::string& dosName, int64_t goodLength,
                                                 MakeRoom makeRoom) {
    platform::JournalFile file;
    if (!file.openForAppend(dosName, goodLength))
        return nullptr;
    return std::unique_ptr<FileJournal>(
        new FileJournal(std::move(file), dosName, goodLength, std::move(makeRoom)));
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
    if (held_.size() >= HOLD_BYTES)
        return writeAndSync();
    return true;
}

bool FileJournal::flush() {
    if (failed_)
        return false;
    if (held_.empty())
        return true;
    return writeAndSync();
}

bool FileJournal::writeAndSync() {
    bool roomMade = false;
    for (;;) {
        const std::string_view rest = std::string_view(held_).substr(heldWritten_);
        bool ok = file_.append(rest);
        if (ok)
            heldWritten_ = held_.size();
        ok = ok && file_.flush();
        if (ok) {
            synced_ += static_cast<int64_t>(held_.size());
            held_.clear();
            heldWritten_ = 0;
            return true;
        }
        const int error = errno;
        // A flush that failed may have lost what the writes put out, so
        // all that was held is written again from the last good length.
        heldWritten_ = 0;
        if (error != ENOSPC || roomMade || !makeRoom_ || !file_.truncate(synced_) || !makeRoom_())
            return fail(error);
        roomMade = true;
    }
}

bool FileJournal::fail(int error) {
    failed_ = true;
    failure_ = dosName_ + ": " + platform::journalErrorText(error);
    // What the run made was made only after a good flush: the journal ends
    // where that flush left it, not in entries of changes never made.
    (void)file_.truncate(synced_);
    held_.clear();
    held_.shrink_to_fit();
    heldWritten_ = 0;
    return false;
}
