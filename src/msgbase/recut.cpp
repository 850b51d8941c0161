// The plan of a killed run's unfinished cuts, in two passes over its
// journal: the first finds each record's last change and each text file's
// tries; the second compares the records the run deleted with the disk.
// Then the cuts, area by area, through the purges every scan uses.
#include "msgbase/recut.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cerrno>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>

#include "msgbase/message_header.h"
#include "msgbase/purge.h"
#include "msgbase/scan_journal.h"
#include "platform/exit_notes.h"
#include "platform/files.h"
#include "platform/shown_text.h"

namespace recut {
namespace {

constexpr std::size_t READ_BYTES = 64 * 1024;
constexpr uint16_t MESSAGES_PER_FILE = 10;
constexpr std::size_t SLOTS = MESSAGES_PER_FILE;

template <typename Visit>
bool eachEntry(JournalSource& source, int64_t* goodLength, Visit&& visit) {
    return journal::eachEntry(source, UINT32_MAX, goodLength, std::forward<Visit>(visit));
}

using journal::fileKey;
using journal::recordKey;

uint16_t fileOf(uint16_t number) {
    return static_cast<uint16_t>((number - 1) / MESSAGES_PER_FILE + 1);
}
int slotOf(uint16_t number) {
    return static_cast<int>((number - 1) % MESSAGES_PER_FILE);
}

std::string textFileName(const std::string& areaPath, uint16_t file) {
    std::array<char, 6> digits{};
    unsigned left = file;
    for (int i = 4; i >= 0; --i, left /= 10)
        digits[static_cast<std::size_t>(i)] = static_cast<char>('0' + left % 10);
    return areaPath + "GTMSGS\\" + std::string(digits.data(), 5) + ".MES";
}

// What the first pass finds.
struct Index {
    uint32_t run = 0;
    std::map<uint32_t, std::string> areas;
    journal::HeaderChanges headers;
    // Each try at a text file, in the journal's order (the run's own and
    // those of later runs that finished it).
    struct Try {
        std::bitset<SLOTS> slots;  // the blocks it removed
        bool hasCut = false;
        bool abandoned = false;
        journal::TextCut cut;
    };
    std::unordered_map<uint64_t, std::vector<Try>> files;
};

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
        index.files[fileKey(text->area, text->file)].emplace_back();
    } else if (const auto* block = std::get_if<journal::TextBlock>(&entry)) {
        auto& tries = index.files[fileKey(block->area, block->file)];
        if (!tries.empty() && block->slot < SLOTS)
            tries.back().slots.set(block->slot);
    } else if (const auto* cut = std::get_if<journal::TextCut>(&entry)) {
        auto& tries = index.files[fileKey(cut->area, cut->file)];
        if (!tries.empty() && !tries.back().hasCut) {
            tries.back().hasCut = true;
            tries.back().cut = *cut;
        }
    } else if (const auto* abandoned = std::get_if<journal::TextAbandoned>(&entry)) {
        auto& tries = index.files[fileKey(abandoned->area, abandoned->file)];
        if (!tries.empty())
            tries.back().abandoned = true;
    }
}

// The header files of the areas, opened read only as they are first needed.
class HeaderFiles {
  public:
    HeaderFile* of(uint32_t area, const std::string& path) {
        auto found = files_.find(area);
        if (found == files_.end()) {
            auto file = std::make_unique<HeaderFile>();
            if (!openHeaderFile(*file, path, true))
                file.reset();
            found = files_.emplace(area, std::move(file)).first;
        }
        return found->second.get();
    }

  private:
    std::map<uint32_t, std::unique_ptr<HeaderFile>> files_;
};

bool recordHolds(const HeaderFile& file, int64_t offset, const journal::Record& bytes) {
    journal::Record now{};
    return file.readBytesAt(offset, now) == static_cast<long>(now.size()) && now == bytes;
}

// A text file as it is now: missing, or its length and CRC.
struct Version {
    bool exists = false;
    bool readable = true;
    int64_t length = 0;
    uint32_t crc = 0;
};

Version versionOf(const std::string& dosName) {
    Version version;
    platform::RecordFile file;
    if (!file.open(dosName, true)) {
        version.readable = errno == ENOENT;
        return version;
    }
    version.exists = true;
    std::vector<uint8_t> buffer(READ_BYTES);
    for (;;) {
        const long got = file.readBytesAt(version.length, buffer);
        if (got < 0) {
            version.readable = false;
            return version;
        }
        if (got == 0)
            return version;
        version.crc = journal::crc32(
            std::span<const uint8_t>(buffer.data(), static_cast<std::size_t>(got)), version.crc);
        version.length += got;
    }
}

// Whether the slot's block is surely out of its file: a committed cut of
// the file took it out, and the file is the version the last committed cut
// left. Anything else (no such cut, the rename never came, the host changed
// the file since) is cut again from the file as it stands, which leaves a
// file alone where the slot holds nothing.
bool surelyCut(const std::vector<Index::Try>& tries, int slot, const std::string& dosName,
               std::map<std::string, Version>& versions) {
    bool slotCut = false;
    const Index::Try* last = nullptr;
    for (const Index::Try& attempt : tries) {
        if (!attempt.hasCut || attempt.abandoned)
            continue;
        last = &attempt;
        slotCut = slotCut || attempt.slots.test(static_cast<std::size_t>(slot));
    }
    if (!slotCut || last == nullptr)
        return false;
    auto found = versions.find(dosName);
    if (found == versions.end())
        found = versions.emplace(dosName, versionOf(dosName)).first;
    const Version& now = found->second;
    if (!now.readable)
        return false;
    if (last->cut.removed)
        return !now.exists;
    return now.exists && now.length == last->cut.lengthAfter && now.crc == last->cut.crcAfter;
}

// The killed run's journal as the purges of one area write to it: its own
// area id, a Recut entry before each try's first entry, and the slots each
// try removed, to count the texts cut.
class RecutJournal final : public RunJournal {
  public:
    RecutJournal(RunJournal& into, uint32_t area) : into_(into), area_(area) {}
    uint32_t areaId(const std::string&) override { return area_; }
    bool add(const journal::Entry& entry) override {
        if (const auto* text = std::get_if<journal::TextFile>(&entry)) {
            if (!into_.add(journal::Recut{area_, text->file}))
                return false;
            tries_[text->file] = Try{};
        } else if (const auto* block = std::get_if<journal::TextBlock>(&entry)) {
            if (block->slot < SLOTS)
                tries_[block->file].slots.set(block->slot);
        } else if (const auto* cut = std::get_if<journal::TextCut>(&entry)) {
            tries_[cut->file].cut = true;
        } else if (const auto* abandoned = std::get_if<journal::TextAbandoned>(&entry)) {
            tries_.erase(abandoned->file);
        }
        return into_.add(entry);
    }
    bool flush() override { return into_.flush(); }
    bool failed() const override { return into_.failed(); }
    std::string failure() const override { return into_.failure(); }

    // Once the purges are done, every try not said void took its file's
    // place: the blocks they removed.
    uint32_t textsCut() const {
        uint32_t texts = 0;
        for (const auto& [file, attempt] : tries_) {
            if (attempt.cut)
                texts += static_cast<uint32_t>(attempt.slots.count());
        }
        return texts;
    }

  private:
    struct Try {
        std::bitset<SLOTS> slots;
        bool cut = false;
    };
    RunJournal& into_;
    uint32_t area_;
    std::map<uint16_t, Try> tries_;
};

// One area's cuts: its header file checked as a scan checks it before any
// of its texts change.
class AreaRecut {
  public:
    AreaRecut(const AreaWork& work, RunJournal& into, const CutSettings& settings)
        : work_(work),
          settings_(settings),
          journal_(into, work.id),
          scanJournal_(&journal_, work.path),
          purges_(work.path, settings.onSystemRefusal) {}

    uint32_t run(bool& stopped) {
        // Opened for writing, though nothing is written, only so that the
        // killed run's header records can be put on the disk before any text
        // is cut (a system may refuse to flush a file opened to read).
        if (!openHeaderFile(file_, work_.path))
            return 0;  // the area is gone or moved: its texts are the host's now
        for (const Message& message : work_.messages)
            lastOffset_ = std::max(lastOffset_, message.offset);
        if (settings_.leftovers != nullptr)
            settings_.leftovers->beforeWriting(work_.path);
        purges_.beforeTextsChange([this] { return textsMayChange(); });
        purges_.journalTo(scanJournal_);
        for (const Message& message : work_.messages) {
            if (purges_.startsNewFile(message.number)) {
                if (settings_.stopAsked && settings_.stopAsked()) {
                    stopped = true;
                    break;
                }
                if (!holds())
                    break;
                purges_.flush();
                if (givenUp_)
                    break;
            }
            purges_.add(message.number, message.offset);
        }
        if (!stopped && !givenUp_ && holds())
            purges_.finish();
        else
            purges_.discard();
        (void)scanJournal_.flush();
        return journal_.textsCut();
    }

  private:
    bool fileStillOurs() {
        if (!headerFileInPlace(file_, lastOffset_) || headerFilePacked(file_)) {
            givenUp_ = true;
            return false;
        }
        return true;
    }
    // Before each file's copy is made.
    bool holds() { return fileStillOurs() && purges_.headersStillDeleted(file_); }
    // Just before copies take their files' places: the same checks for the
    // texts that wait, and their cuts' entries on the disk.
    bool textsMayChange() {
        if (!fileStillOurs() || !purges_.waitingHeadersStillDeleted(file_))
            return false;
        // The killed run wrote its headers deleted and was stopped before it
        // flushed them: a power cut could still take them back after the
        // texts are cut, leaving live messages without text.
        if (!file_.flushAllToDisk()) {
            if (!std::exchange(headersNoted_, true)) {
                platform::addExitNote("cullward: " + platform::shownText(work_.path) +
                                      ": message texts of a stopped run left in place: the "
                                      "header file could not be flushed to the disk");
                if (settings_.onSystemRefusal)
                    settings_.onSystemRefusal();
            }
            return false;
        }
        if (scanJournal_.flush())
            return true;
        if (!std::exchange(journalNoted_, true)) {
            platform::addExitNote(
                "cullward: " + platform::shownText(work_.path) +
                ": message texts of a stopped run left in place: its journal could not be "
                "written");
            if (settings_.onSystemRefusal)
                settings_.onSystemRefusal();
        }
        return false;
    }

    const AreaWork& work_;
    const CutSettings& settings_;
    RecutJournal journal_;
    ScanJournal scanJournal_;
    PendingPurge purges_;
    HeaderFile file_;
    int64_t lastOffset_ = 0;
    bool givenUp_ = false;
    bool journalNoted_ = false;
    bool headersNoted_ = false;
};

}  // namespace

Plan planRecut(JournalSource& journal, const AreaAllowed& areaAllowed) {
    Plan plan;
    Index index;
    if (!eachEntry(journal, &plan.goodLength, [&index](uint32_t ordinal, const journal::Entry& e) {
            indexEntry(index, ordinal, e);
        }))
        return plan;
    plan.run = index.run;
    // The ordinals of the changes that stand, to know them in the second pass.
    std::unordered_map<uint32_t, bool> standing;
    standing.reserve(index.headers.standing().size());
    for (const auto& [key, change] : index.headers.standing())
        standing.emplace(index.headers.at(change).ordinal, true);
    std::map<uint32_t, std::vector<Message>> found;
    HeaderFiles headers;
    const bool read =
        eachEntry(journal, nullptr, [&](uint32_t ordinal, const journal::Entry& entry) {
            const auto* change = std::get_if<journal::HeaderChange>(&entry);
            if (change == nullptr || change->number == 0 || !standing.count(ordinal))
                return;
            if (change->after[HEADER_DELETED] != 1 || change->before[HEADER_DELETED] == 1)
                return;
            const auto area = index.areas.find(change->area);
            if (area == index.areas.end() || (areaAllowed && !areaAllowed(area->second)))
                return;
            const HeaderFile* file = headers.of(change->area, area->second);
            if (file == nullptr || !recordHolds(*file, change->offset, change->after))
                return;
            found[change->area].push_back({change->offset, change->number});
        });
    if (!read)
        return plan;
    std::map<std::string, Version> versions;
    for (auto& [area, messages] : found) {
        const std::string& path = index.areas[area];
        std::sort(messages.begin(), messages.end(),
                  [](const Message& a, const Message& b) { return a.number < b.number; });
        AreaWork work;
        work.id = area;
        work.path = path;
        for (const Message& message : messages) {
            const uint16_t file = fileOf(message.number);
            const auto tries = index.files.find(fileKey(area, file));
            if (tries != index.files.end() && surelyCut(tries->second, slotOf(message.number),
                                                        textFileName(path, file), versions))
                continue;
            work.messages.push_back(message);
        }
        if (!work.messages.empty())
            plan.areas.push_back(std::move(work));
    }
    plan.readable = true;
    return plan;
}

CutOutcome cutPlanned(const Plan& plan, RunJournal& into, const CutSettings& settings) {
    CutOutcome outcome;
    for (const AreaWork& work : plan.areas) {
        if (settings.stopAsked && settings.stopAsked()) {
            outcome.stopped = true;
            break;
        }
        AreaRecut area(work, into, settings);
        AreaCut cut;
        cut.path = work.path;
        cut.texts = area.run(outcome.stopped);
        outcome.texts += cut.texts;
        outcome.areas.push_back(std::move(cut));
        if (outcome.stopped)
            break;
    }
    (void)into.flush();
    return outcome;
}

}  // namespace recut
