// Cutting a deleted message's block out of its GTMSGS message-text file. The
// cut itself is a pure function of the file's bytes; the file layer puts the
// result in the file's place in one safe step, or leaves the file alone.
#include "msgbase/purge.h"

#include <array>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/exit_notes.h"
#include "platform/file_rewrite.h"

namespace {

// Marker lines are looked for as the host BBS writes them: at the start of a
// line, or of each 298-byte piece of a longer one.
constexpr std::size_t PIECE_BYTES = 298;
constexpr char MARKER_START = 0x18;
// A marker whose slot is no digit counts as a block above every slot.
constexpr int BLOCK_BEYOND_SLOTS = 10;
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

// The next piece: up to and including a line feed, at most PIECE_BYTES.
std::string_view nextPiece(std::string_view rest) {
    const std::size_t limit = std::min(rest.size(), PIECE_BYTES);
    const std::size_t lineEnd = rest.substr(0, limit).find('\n');
    return rest.substr(0, lineEnd == std::string_view::npos ? limit : lineEnd + 1);
}

// The block number a marker piece starts, or -1 when the piece is no marker.
int markerBlock(std::string_view piece) {
    if (piece.size() < 4 || piece[0] != MARKER_START || piece.substr(1, 3) != "SOM")
        return -1;
    const char slot = piece.size() > 4 ? piece[4] : '\0';
    if (slot >= '0' && slot <= '9')
        return slot - '0';
    return BLOCK_BEYOND_SLOTS;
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

// Every piece outside the slot's block(s) is kept; from the first marker of
// a higher block on, everything is kept as it stands.
std::string cutSlot(std::string_view original, int slot) {
    std::string kept;
    kept.reserve(original.size());
    std::string_view rest = original;
    int block = 0;
    while (!rest.empty()) {
        const std::string_view piece = nextPiece(rest);
        const int marker = markerBlock(piece);
        if (marker >= 0)
            block = marker;
        if (block > slot) {
            kept.append(rest);
            break;
        }
        if (block < slot)
            kept.append(piece);
        rest.remove_prefix(piece.size());
    }
    return kept;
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
    platform::addExitNote("cullward: " + printable(dosName) +
                          ": message text left in place: " + reason);
}

// The slots are cut one after the other, in the order the scan met their
// messages, so the result is byte for byte what a purge per message gives.
// The cut is kept by value: a batch may make it again later.
void cutSlotsOut(const std::string& areaPath, uint16_t fileNumber, const std::vector<int>& slots,
                 platform::RewriteBatch* batch) {
    const TextFileNames names = namesFor(areaPath, fileNumber);
    const platform::RewriteResult result = platform::rewriteFile(
        names.text, names.temporary,
        [slots](std::string_view original) {
            std::string text(original);
            for (const int slot : slots)
                text = cutSlot(text, slot);
            return text;
        },
        batch);
    if (result.outcome == platform::RewriteOutcome::Failed)
        noteLeftInPlace(names.text, result.reason);
}

}  // namespace

void purgeMessageText(const std::string& areaPath, uint16_t messageNumber) {
    const TextPlace place = placeOf(messageNumber);
    cutSlotsOut(areaPath, place.fileNumber, {place.slot}, nullptr);
}

PendingPurge::PendingPurge(std::string areaPath)
    : areaPath_(std::move(areaPath)), batch_(noteLeftInPlace) {}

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
    batch_.discard();
}

void PendingPurge::flush() {
    if (slots_.empty())
        return;
    const std::vector<int> slots = std::move(slots_);
    slots_.clear();
    cutSlotsOut(areaPath_, fileNumber_, slots, &batch_);
}

void PendingPurge::finish() {
    flush();
    batch_.commit();
}
