// The undo's passes over a journal (undo.h), shared by its two halves:
// the header records (undo.cpp) and the text files (undo_texts.cpp).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "msgbase/message_header.h"
#include "msgbase/purge.h"
#include "msgbase/text_put_back.h"
#include "msgbase/undo.h"
#include "platform/file_rewrite.h"

namespace undo::detail {

constexpr std::size_t READ_BYTES = 64 * 1024;
constexpr uint16_t MESSAGES_PER_FILE = 10;

template <typename Visit>
bool eachEntry(JournalSource& source, uint32_t limit, Visit&& visit) {
    return journal::eachEntry(source, limit, nullptr, std::forward<Visit>(visit));
}

using journal::fileKey;
using journal::recordKey;

inline uint16_t messageNumber(uint16_t file, int slot) {
    return static_cast<uint16_t>((file - 1) * MESSAGES_PER_FILE + slot + 1);
}

// What the first pass finds.
struct Index {
    uint32_t entries = 0;
    uint32_t run = 0;
    bool undone = false;  // an undo of it ended complete
    std::unordered_map<uint32_t, std::string> areas;

    journal::HeaderChanges headers;

    // Each try at cutting a text file; those with a TextCut and no
    // TextAbandoned after it were committed (their rename may not have come).
    struct Try {
        uint32_t start = 0;
        uint32_t end = 0;
        journal::TextCut cut;
        bool hasCut = false;
        bool abandoned = false;
    };
    std::map<uint64_t, std::vector<Try>> files;  // by fileKey, in the journal's order
};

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
    // Each block's message, left for the same reason.
    void leaveAll(uint32_t area, uint16_t file, const std::vector<CutBlock>& blocks,
                  const std::string& why) {
        for (const CutBlock& block : blocks)
            leave(area, messageNumber(file, block.slot), why);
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

}  // namespace undo::detail
