// The purge over arbitrary message-text files.
//
// Input: a message number (little-endian 16 bits; numbers 1 to 10 address
// the file that holds the rest of the input, others a file that does not
// exist), then the bytes of GTMSGS\00001.MES.
//
// The same file is purged three times, in three areas: once on its own, as
// a purge of one message, once gathered, as the scan gathers the purges of a
// file, and once more read and copied in small stretches (their size taken
// from the input), as a file too large to hold is. Each result is compared with a separate, simpler
// model of the purge (see purge_model.h); an empty result removes the file. Other files of the
// directory stay as they were, no temporary file is left, and the file
// never grows.
#include <cstdint>
#include <string>

#include "fuzz_platform.h"
#include "msgbase/purge.h"
#include "platform/file_rewrite.h"
#include "platform/system_calls.h"
#include "purge_model.h"

using fuzzsupport::check;

namespace {

const std::string kNeighbour = "\x18SOM0\r\nAnother file's message\r\n";

void checkArea(const fuzzsupport::ScratchDir& dir, const std::string& area, uint16_t number,
               const std::string& original) {
    std::string after;
    const bool exists = dir.read(area + "GTMSGS/00001.MES", after);
    const fuzzsupport::TextPlace place = fuzzsupport::textPlaceOf(number);
    if (place.fileNumber != 1) {
        check(exists && after == original, "a purge in another file changed this one");
    } else {
        const auto want = fuzzsupport::modelPurge(original, place.slot);
        check(exists == want.has_value(),
              "the file exists after the purge when it should not, or not when it should");
        if (exists) {
            check(after.size() <= original.size(), "the file grew");
            check(after == *want, "the purged file differs from the model");
        }
        std::string neighbour;
        check(dir.read(area + "GTMSGS/00002.MES", neighbour) && neighbour == kNeighbour,
              "another message-text file changed");
    }
    // Only a purge of file 2 may remove the neighbour.
    const bool neighbourLeft = dir.exists(area + "GTMSGS/00002.MES");
    const std::size_t files = dir.entries(area + "GTMSGS");
    check(files == (exists ? 1u : 0u) + (neighbourLeft ? 1u : 0u),
          "a temporary file was left behind");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzzsupport::ScratchDir dir;
    fuzzsupport::resetPlatform();
    dir.clear();
    fuzzsupport::ByteReader in(data, size);
    const auto number = static_cast<uint16_t>(in.i16());
    const std::string original = in.rest();
    for (const char* area : {"ONE/", "GATHERED/", "STREAMED/"}) {
        dir.makeDir(area);
        dir.makeDir(std::string(area) + "GTMSGS");
        dir.write(std::string(area) + "GTMSGS/00001.MES", original);
        dir.write(std::string(area) + "GTMSGS/00002.MES", kNeighbour);
    }

    purgeMessageText(dir.file("ONE/"), number);
    {
        PendingPurge purges(dir.file("GATHERED/"));
        purges.add(number, 0);
        purges.finish();
    }

    // Read and held back in small stretches: every path of a large file
    // with a small one.
    platform::detail::SystemCalls& calls = platform::detail::systemCalls;
    calls.rewriteReadBytes = calls.rewriteHoldBytes = 1 + (original.size() * 7 + number) % 320;
    purgeMessageText(dir.file("STREAMED/"), number);
    calls = platform::detail::SYSTEM_CALLS;

    checkArea(dir, "ONE/", number, original);
    checkArea(dir, "GATHERED/", number, original);
    checkArea(dir, "STREAMED/", number, original);
    return 0;
}
