// The purge over arbitrary message-text files.
//
// Input: a message number (little-endian 16 bits; numbers 1 to 10 address
// the file that holds the rest of the input, others a file that does not
// exist), then the bytes of GTMSGS\00001.MES.
//
// The result is compared with a separate, simpler model of the
// purge: the file's bytes as stored in pieces of at most 298 bytes, the
// target's block dropped, everything from a higher marker on kept, every
// kept byte exactly as it was; an empty result removes the file. Other files
// of the directory stay as they were, no temporary file is left, and the
// file never grows.
#include <cstdint>
#include <string>

#include "config/current_rule.h"
#include "fuzz_platform.h"
#include "msgbase/purge.h"

using fuzzsupport::check;

namespace {

constexpr std::size_t kPieceChars = 298;
const std::string kNeighbour = "\x18SOM0\r\nAnother file's message\r\n";

int markerBlock(const std::string& piece) {
    if (piece.size() < 4 || piece.compare(0, 4, "\x18SOM") != 0)
        return -1;
    if (piece.size() > 4 && piece[4] >= '0' && piece[4] <= '9')
        return piece[4] - '0';
    return 10;  // no digit: above every slot
}

// The pieces the purge keeps, or nullopt-like "removed" when none is kept.
bool modelPurge(const std::string& fileBytes, int slot, std::string& kept) {
    const std::string& text = fileBytes;
    kept.clear();
    long written = 0;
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
    return written > 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzzsupport::ScratchDir dir;
    fuzzsupport::resetPlatform();
    dir.clear();
    fuzzsupport::ByteReader in(data, size);
    const auto number = static_cast<uint16_t>(in.i16());
    const std::string original = in.rest();
    dir.makeDir("GTMSGS");
    dir.write("GTMSGS/00001.MES", original);
    dir.write("GTMSGS/00002.MES", kNeighbour);
    storeField(CurrentRule.areaPath, dir.path() + "/");

    purgeMessageText(number);

    std::string after;
    const bool exists = dir.read("GTMSGS/00001.MES", after);
    const uint16_t fileNumber = static_cast<uint16_t>(static_cast<uint16_t>(number - 1) / 10 + 1);
    if (fileNumber != 1) {
        check(exists && after == original, "a purge in another file changed this one");
    } else {
        const int slot = static_cast<uint16_t>(number - 1) % 10;
        std::string want;
        const bool keep = modelPurge(original, slot, want);
        check(exists == keep,
              "the file exists after the purge when it should not, or not when it should");
        if (exists) {
            check(after.size() <= original.size(), "the file grew");
            check(after == want, "the purged file differs from the model");
        }
    }
    if (fileNumber == 1) {
        std::string neighbour;
        check(dir.read("GTMSGS/00002.MES", neighbour) && neighbour == kNeighbour,
              "another message-text file changed");
    }
    // Only a purge of file 2 may remove the neighbour.
    const bool neighbourLeft = dir.exists("GTMSGS/00002.MES");
    const std::size_t files = dir.entries("GTMSGS");
    check(files == (exists ? 1u : 0u) + (neighbourLeft ? 1u : 0u),
          "a temporary file was left behind");
    return 0;
}
