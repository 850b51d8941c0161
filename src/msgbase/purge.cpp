// Cutting a deleted message's block out of its GTMSGS message-text file. The
// cut is made as the file is read (slot_cut.h); the file layer puts the
// result in the file's place in one safe step, or leaves the file alone.
#include "msgbase/purge.h"

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "msgbase/slot_cut.h"
#include "platform/exit_notes.h"
#include "platform/file_rewrite.h"

namespace {

constexpr uint16_t MESSAGES_PER_FILE = 10;

struct TextFileNames {
    std::string text;       // "%sGTMSGS\%05u.MES"
    std::string temporary;  // "%sGTMSGS\%05u.$$$"
};

// Held in strings: an area path of any length gives whole names.
TextFileNames namesFor(const std::string& areaPath, uint16_t fileNumber) {
    std::array<char, 8> digits{};
    std::snprintf(digits.data(), digits.size(), "%05u", static_cast<unsigned>(fileNumber));
    const std::string stem = areaPath + "GTMSGS\\" + digits.data();
    return {stem + ".MES", stem + ".$$$"};
}

// Control bytes of a DOS name (it came from the rule file) shown as '?':
// the note goes to a terminal or a cron mail.
std::string printable(std::string_view text) {
    std::string shown(text);
    for (char& c : shown) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            c = '?';
    }
    return shown;
}

}  // namespace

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

void cutSlotsOut(const std::string& areaPath, uint16_t fileNumber, const std::vector<int>& slots,
                 platform::DirectorySyncs* syncs) {
    const TextFileNames names = namesFor(areaPath, fileNumber);
    const platform::RewriteResult result = platform::rewriteFile(
        names.text, names.temporary, [&slots] { return std::make_unique<SlotCut>(slots); }, syncs);
    if (result.outcome == platform::RewriteOutcome::Failed)
        platform::addExitNote("cullward: " + printable(names.text) +
                              ": message text left in place: " + result.reason);
}

}  // namespace

void purgeMessageText(const std::string& areaPath, uint16_t messageNumber) {
    const TextPlace place = placeOf(messageNumber);
    cutSlotsOut(areaPath, place.fileNumber, {place.slot}, nullptr);
}

void PendingPurge::add(uint16_t messageNumber) {
    const TextPlace place = placeOf(messageNumber);
    if (!slots_.empty() && place.fileNumber != fileNumber_)
        flush();
    fileNumber_ = place.fileNumber;
    slots_.push_back(place.slot);
}

bool PendingPurge::startsNewFile(uint16_t messageNumber) const {
    return !slots_.empty() && placeOf(messageNumber).fileNumber != fileNumber_;
}

void PendingPurge::discard() {
    slots_.clear();
}

void PendingPurge::flush() {
    if (slots_.empty())
        return;
    const std::vector<int> slots = std::move(slots_);
    slots_.clear();
    cutSlotsOut(areaPath_, fileNumber_, slots, &syncs_);
}
