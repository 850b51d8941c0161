// Cutting a deleted message's block out of its GTMSGS message-text file. The
// cut is made as the file is read (slot_cut.h); the file layer puts the
// result in the file's place in one safe step, or leaves the file alone.
#include "msgbase/purge.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "msgbase/journaled_cut.h"
#include "msgbase/slot_cut.h"
#include "platform/exit_notes.h"
#include "platform/file_rewrite.h"
#include "platform/shown_text.h"

namespace {

constexpr uint16_t MESSAGES_PER_FILE = 10;

// Held in strings: an area path of any length gives whole names. The five
// digits hold every 16-bit file number.
TextFileNames namesFor(const std::string& areaPath, uint16_t fileNumber) {
    std::array<char, 5> digits{};
    unsigned left = fileNumber;
    for (auto digit = digits.rbegin(); digit != digits.rend(); ++digit, left /= 10)
        *digit = static_cast<char>('0' + left % 10);
    TextFileNames names;
    names.text.reserve(areaPath.size() + 16);
    names.text.append(areaPath).append("GTMSGS\\").append(digits.data(), digits.size());
    names.temporary = names.text;
    names.text.append(".MES");
    names.temporary.append(".$$$");
    return names;
}

}  // namespace

TextFileNames textFileNames(const std::string& areaPath, uint16_t fileNumber) {
    return namesFor(areaPath, fileNumber);
}

namespace {

struct TextPlace {
    uint16_t fileNumber;
    int slot;
};

TextPlace placeOf(uint16_t messageNumber) {
    const uint16_t index = static_cast<uint16_t>(messageNumber - 1);
    return {static_cast<uint16_t>(index / MESSAGES_PER_FILE + 1),
            static_cast<int>(index % MESSAGES_PER_FILE)};
}

void noteLeftInPlace(std::string_view dosName, const std::string& reason) {
    platform::addExitNote("cullward: " + platform::shownText(dosName) +
                          ": message text left in place: " + reason);
}

// The slots are kept by value: a batch may make the cut again later. With
// `tries`, each cut is told to the journal as it is made.
platform::RewriteOutcome cutSlotsOut(const std::string& areaPath, uint16_t fileNumber,
                                     const std::vector<int>& slots, platform::RewriteBatch* batch,
                                     const platform::RewriteBatch::FailureNote& note,
                                     TextTries* tries = nullptr) {
    const TextFileNames names = namesFor(areaPath, fileNumber);
    platform::Rewrite rewrite;
    if (tries != nullptr)
        rewrite = [slots, tries, fileNumber, name = names.text] {
            return std::make_unique<JournaledCut>(slots, *tries, fileNumber, name);
        };
    else
        rewrite = [slots] { return std::make_unique<SlotCut>(slots); };
    const platform::RewriteResult result =
        platform::rewriteFile(names.text, names.temporary, rewrite, batch);
    if (result.outcome == platform::RewriteOutcome::Failed)
        note(names.text, result.reason);
    return result.outcome;
}

// The file number of a text file's DOS name as namesFor wrote it.
uint16_t fileNumberOf(std::string_view dosName) {
    constexpr std::size_t DIGITS_FROM_END = 9;  // "nnnnn.MES"
    unsigned number = 0;
    if (dosName.size() < DIGITS_FROM_END)
        return 0;
    for (const char digit : dosName.substr(dosName.size() - DIGITS_FROM_END, 5))
        number = number * 10 + static_cast<unsigned>(digit - '0');
    return static_cast<uint16_t>(number);
}

}  // namespace

namespace {

// "nnnnn.$$$": five digits, as namesFor writes the file number.
bool isTemporaryName(std::string_view name) {
    constexpr std::string_view SUFFIX = ".$$$";
    if (name.size() != 5 + SUFFIX.size() || name.substr(5) != SUFFIX)
        return false;
    return std::all_of(name.begin(), name.begin() + 5, [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string leftoverCopyNote(const platform::LeftoverCopy& copy) {
    const std::string name = "cullward: " + platform::shownText(copy.dosName);
    if (copy.error != 0)
        return name + ": leftover copy of an earlier run could not be removed: " +
               std::strerror(copy.error);
    return name +
           ": leftover copy removed: an earlier run was stopped before it took its text file's "
           "place, and that file stays as it was";
}

void LeftoverSweep::beforeWriting(const std::string& areaPath) {
    if (!swept_.insert(areaPath).second)
        return;
    for (const platform::LeftoverCopy& copy :
         platform::removeLeftoverCopies(areaPath + "GTMSGS", isTemporaryName, runStart_))
        platform::addExitNote(leftoverCopyNote(copy));
}

void purgeMessageText(const std::string& areaPath, uint16_t messageNumber) {
    const TextPlace place = placeOf(messageNumber);
    cutSlotsOut(areaPath, place.fileNumber, {place.slot}, nullptr, noteLeftInPlace);
}

PendingPurge::PendingPurge(std::string areaPath, std::function<void()> onSystemRefusal)
    : areaPath_(std::move(areaPath)),
      onSystemRefusal_(std::move(onSystemRefusal)),
      batch_([this](std::string_view dosName, const std::string& reason) {
          leftInPlace(dosName, reason);
      }) {}

PendingPurge::~PendingPurge() = default;

void PendingPurge::journalTo(ScanJournal& journal) {
    tries_ = std::make_unique<TextTries>(journal);
    batch_.afterEachChange([this](std::string_view dosName, platform::RewriteOutcome) {
        tries_->placed(fileNumberOf(dosName));
    });
}

void PendingPurge::triedFile(uint16_t fileNumber, platform::RewriteOutcome outcome) {
    if (!tries_)
        return;
    switch (outcome) {
        case platform::RewriteOutcome::Replaced:
        case platform::RewriteOutcome::Removed:
            tries_->placed(fileNumber);
            break;
        case platform::RewriteOutcome::Batched:
            break;
        default:
            tries_->abandoned(fileNumber);
            break;
    }
}

// Once no copy waits, a try still open never took its file's place: the
// batch's check before the change said no.
void PendingPurge::settleTries() {
    if (tries_ && !batch_.waiting())
        tries_->abandonAll();
}

void PendingPurge::leftInPlace(std::string_view dosName, const std::string& reason) const {
    if (tries_)
        tries_->abandoned(fileNumberOf(dosName));
    noteLeftInPlace(dosName, reason);
    if (!platform::leftForTheHost(reason) && onSystemRefusal_)
        onSystemRefusal_();
}

void PendingPurge::add(uint16_t messageNumber, int64_t recordOffset) {
    const TextPlace place = placeOf(messageNumber);
    if (!slots_.empty() && place.fileNumber != fileNumber_)
        flush();
    fileNumber_ = place.fileNumber;
    slots_.push_back(place.slot);
    messages_.push_back({messageNumber, recordOffset});
}

namespace {

bool recordStillDeleted(const uint8_t* record, uint16_t number) {
    const HeaderView header(record);
    return header.deleted() == 1 && header.number() == number;
}

// The records of one text file's messages mostly stand side by side: read
// in one go when they fit here.
constexpr std::size_t SPAN_BYTES = 16 * 1024;

}  // namespace

bool PendingPurge::headersStillDeleted(const HeaderFile& file) const {
    return stillDeleted(file, messages_);
}

bool PendingPurge::waitingHeadersStillDeleted(const HeaderFile& file) const {
    return stillDeleted(file, waiting_);
}

// In the order they stand in the file, each read taking in as many of them
// as SPAN_BYTES holds, and no more bytes than they stand in: the records of
// one text file's messages lie side by side, a batch's within a few reads.
bool PendingPurge::stillDeleted(const HeaderFile& file, std::vector<Gathered> messages) {
    constexpr auto RECORD = static_cast<int64_t>(platform::RECORD_SIZE);
    constexpr auto SPAN = static_cast<int64_t>(SPAN_BYTES);
    std::sort(messages.begin(), messages.end(),
              [](const Gathered& a, const Gathered& b) { return a.recordOffset < b.recordOffset; });
    std::array<uint8_t, SPAN_BYTES> records;  // filled before it is read
    for (std::size_t first = 0; first < messages.size();) {
        const int64_t windowStart = messages[first].recordOffset;
        std::size_t end = first + 1;
        while (end < messages.size() && messages[end].recordOffset + RECORD <= windowStart + SPAN)
            ++end;
        const auto wanted =
            static_cast<std::size_t>(messages[end - 1].recordOffset + RECORD - windowStart);
        const long got = file.readBytesAt(windowStart, std::span(records).first(wanted));
        if (got < static_cast<long>(wanted))
            return false;
        for (; first < end; ++first) {
            const Gathered& message = messages[first];
            const auto at = static_cast<std::size_t>(message.recordOffset - windowStart);
            if (!recordStillDeleted(&records[at], message.number))
                return false;
        }
    }
    return true;
}

bool PendingPurge::startsNewFile(uint16_t messageNumber) const {
    return !slots_.empty() && placeOf(messageNumber).fileNumber != fileNumber_;
}

void PendingPurge::discard() {
    slots_.clear();
    messages_.clear();
    waiting_.clear();
    batch_.discard();
    settleTries();
}

void PendingPurge::flush() {
    if (slots_.empty())
        return;
    const std::vector<int> slots = std::move(slots_);
    slots_.clear();
    waiting_.insert(waiting_.end(), messages_.begin(), messages_.end());
    messages_.clear();
    const platform::RewriteOutcome outcome = cutSlotsOut(
        areaPath_, fileNumber_, slots, &batch_,
        [this](std::string_view dosName, const std::string& reason) {
            leftInPlace(dosName, reason);
        },
        tries_.get());
    triedFile(fileNumber_, outcome);
    if (!batch_.waiting())
        waiting_.clear();  // committed, or not batched at all
    settleTries();
}

void PendingPurge::finish() {
    flush();
    batch_.commit();
    waiting_.clear();
    settleTries();
}
