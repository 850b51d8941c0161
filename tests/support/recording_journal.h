// A run journal held in memory: every entry added, how many of them the
// last good flush put "on the disk", and a step run at each flush (a host
// that changes a record between a group's flush and its write, say). A
// flush can be made to fail, after which the journal has failed, as a file
// journal on a full disk.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "msgbase/run_journal.h"

namespace testsupport {

class RecordingJournal : public RunJournal {
  public:
    uint32_t areaId(const std::string& areaPath) override {
        auto [it, added] = areas.emplace(areaPath, static_cast<uint32_t>(areas.size() + 1));
        if (added)
            entries.push_back(journal::Area{it->second, areaPath});
        return it->second;
    }
    bool add(const journal::Entry& entry) override {
        if (failed_)
            return false;
        entries.push_back(entry);
        return true;
    }
    bool flush() override {
        if (failed_)
            return false;
        ++flushes;
        if (failFlush && failFlush(*this)) {
            failed_ = true;
            return false;
        }
        flushed = entries.size();
        if (onFlush)
            onFlush();
        return true;
    }
    bool failed() const override { return failed_; }
    std::string failure() const override { return failed_ ? "JOURNAL: NO SPACE" : ""; }

    // The entries of one type, in the order added (only those flushed when
    // `flushedOnly`).
    template <typename T>
    std::vector<T> all(bool flushedOnly = false) const {
        std::vector<T> found;
        const std::size_t end = flushedOnly ? flushed : entries.size();
        for (std::size_t i = 0; i < end; ++i) {
            if (const T* entry = std::get_if<T>(&entries[i]))
                found.push_back(*entry);
        }
        return found;
    }

    std::map<std::string, uint32_t> areas;
    std::vector<journal::Entry> entries;
    std::size_t flushed = 0;  // entries[0, flushed) are on the disk
    int flushes = 0;
    std::function<bool(const RecordingJournal&)> failFlush;
    std::function<void()> onFlush;

  private:
    bool failed_ = false;
};

}  // namespace testsupport
