// Cutting a deleted message's block out of its GTMSGS message-text file. The
// file is copied, less the block, to a temporary file beside it, which takes
// its place only once every byte of the copy is safely written: the file
// holds the texts of nine other messages.
#include "msgbase/purge.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "config/current_rule.h"
#include "platform/files.h"

namespace {

constexpr std::size_t STREAM_BUFFER_BYTES = 4096;
// One read takes at most 298 characters; a longer line comes in pieces.
constexpr std::size_t LINE_BUFFER_BYTES = 300;
constexpr std::size_t LINE_READ_LIMIT = 299;
constexpr char MARKER_START = 0x18;
// A marker whose slot is no digit counts as a block above every slot.
constexpr int BLOCK_BEYOND_SLOTS = 10;
constexpr uint16_t MESSAGES_PER_FILE = 10;

struct TextFileNames {
    std::string text;       // "%sGTMSGS\%05u.MES"
    std::string temporary;  // "%sGTMSGS\%05u.$$$"
};

// Held in strings: an area path of any length gives whole names.
TextFileNames namesFor(uint16_t fileNumber) {
    const auto& field = CurrentRule.areaPath;
    const std::string areaPath(field.data(), strnlen(field.data(), field.size()));
    std::array<char, 8> digits{};
    std::snprintf(digits.data(), digits.size(), "%05u", static_cast<unsigned>(fileNumber));
    const std::string stem = areaPath + "GTMSGS\\" + digits.data();
    return {stem + ".MES", stem + ".$$$"};
}

// The block number a marker line starts, or -1 when the piece is no marker.
int markerBlock(const char* piece) {
    if (piece[0] != MARKER_START || std::strncmp(piece + 1, "SOM", 3) != 0)
        return -1;
    const char slot = piece[4];
    if (slot >= '0' && slot <= '9')
        return slot - '0';
    return BLOCK_BEYOND_SLOTS;
}

struct Copy {
    platform::TextStream& in;
    platform::TextStream& out;
    std::array<char, LINE_BUFFER_BYTES> piece{};
    // The piece's length is kept apart from its terminator: a NUL byte in a
    // text line is part of another message's text and must be copied too.
    std::size_t length = 0;
    long piecesWritten = 0;
    bool writeFailed = false;

    // As a line read of LINE_READ_LIMIT: up to one character less, ending
    // after a line end; the length counts NUL bytes inside the piece.
    bool read() { return in.readLinePiece(piece.data(), LINE_READ_LIMIT, &length); }
    void write() {
        if (!out.putString(std::string_view(piece.data(), length)))
            writeFailed = true;
        ++piecesWritten;
    }
};

// Copies every piece outside the slot's block(s); from the first marker of a
// higher block on, everything is copied as it stands.
void copyWithoutSlot(Copy& copy, int slot) {
    int block = 0;
    while (!copy.writeFailed && copy.read()) {
        const int marker = markerBlock(copy.piece.data());
        if (marker >= 0)
            block = marker;
        if (block > slot) {
            copy.write();
            break;
        }
        if (block < slot)
            copy.write();
    }
    while (!copy.writeFailed && copy.read())
        copy.write();
}

// Puts the finished copy in the text file's place, or removes both when the
// copy is empty. Any failure leaves the text file as it was.
void finish(const TextFileNames& names, const Copy& copy, bool readWell, bool closedWell) {
    if (copy.writeFailed || !readWell || !closedWell) {
        platform::removeFile(names.temporary);
        return;
    }
    if (copy.piecesWritten == 0) {
        platform::removeFile(names.text);
        platform::removeFile(names.temporary);
        return;
    }
    if (!platform::replaceFile(names.temporary, names.text))
        platform::removeFile(names.temporary);
}

}  // namespace

void purgeMessageText(uint16_t messageNumber) {
    const uint16_t index = static_cast<uint16_t>(messageNumber - 1);
    const uint16_t fileNumber = static_cast<uint16_t>(index / MESSAGES_PER_FILE + 1);
    const int slot = static_cast<uint16_t>(index % MESSAGES_PER_FILE);
    const TextFileNames names = namesFor(fileNumber);

    platform::TextStream in;
    if (!in.open(names.text, platform::TextMode::Read))
        return;
    in.setBuffer(STREAM_BUFFER_BYTES);
    platform::TextStream out;
    if (!out.open(names.temporary, platform::TextMode::Write))
        return;
    out.setBuffer(STREAM_BUFFER_BYTES);

    Copy copy{in, out};
    copyWithoutSlot(copy, slot);
    // A read error looks like the end of the file; trusting it would put a
    // shortened copy in the text file's place.
    const bool readWell = !in.hasError();
    in.close();
    const bool closedWell = out.close();
    finish(names, copy, readWell, closedWell);
}
