/*
 * Works out which bytes of a message-text file survive when one slot's text is dropped. modelPurge
 * walks the bytes in pieces, and a piece that opens with a marker switches the current block;
 * textPlaceOf turns a message number into the file and slot to ask about.
 */
#include "purge_model.h"

#include <array>
#include <cstdio>

namespace fuzzsupport {
namespace {

constexpr std::size_t kPieceChars = 298;

// Gives -1 for a piece without a marker, which leaves the current block unchanged.
int markerBlock(const std::string& piece) {
    if (piece.size() < 4 || piece.compare(0, 4, "\x18SOM") != 0)
        return -1;
    if (piece.size() > 4 && piece[4] >= '0' && piece[4] <= '9')
        return piece[4] - '0';
    return 10;  // no digit: above every slot
}

}  // namespace

std::optional<std::string> modelPurge(const std::string& fileBytes, int slot) {
    const std::string& text = fileBytes;
    std::string kept;
    long written = 0;
    // Bytes before the first marker count as block 0, so slot 0 drops them too.
    int block = 0;
    bool tail = false;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = at;
        while (end < text.size() && end - at < kPieceChars) {
            if (text[end++] == '\n')
                break;
        }
        const std::string piece = text.substr(at, end - at);
        at = end;
        // Once a higher block is met, later markers no longer matter: with slot 3 and markers 3,
        // 5, 3, the second block 3 is kept.
        if (!tail) {
            const int marker = markerBlock(piece);
            if (marker >= 0)
                block = marker;
            if (block > slot)
                tail = true;
        }
        if (tail || block < slot) {
            kept += piece;
            ++written;
        }
    }
    if (written == 0)
        return std::nullopt;
    return kept;
}

TextPlace textPlaceOf(uint16_t messageNumber) {
    // Message 10 gives file 1, slot 9; number 0 wraps to 65535 and gives file 6554, slot 5.
    const auto index = static_cast<uint16_t>(messageNumber - 1);
    return {static_cast<uint16_t>(index / 10 + 1), index % 10};
}

std::string textFileName(uint16_t fileNumber) {
    std::array<char, 32> name{};
    std::snprintf(name.data(), name.size(), "GTMSGS/%05u.MES", static_cast<unsigned>(fileNumber));
    return name.data();
}

}  // namespace fuzzsupport
