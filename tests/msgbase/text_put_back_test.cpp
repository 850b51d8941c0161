// The two ways an undo puts cut blocks back, on their own: exactly at their
// offsets into the file the run left (refusing any other file), and in
// their slots' places among the blocks of a file the host changed, found as
// the purge finds its markers.
#include "msgbase/text_put_back.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "msgbase/journal_format.h"

namespace {

// The slot becomes one character, so only slots 0 to 9 give a digit; each marker is then 7 bytes
// long.
std::string marker(int slot) {
    return std::string("\x18SOM") + static_cast<char>('0' + slot) + "\r\n";
}

// Size and checksum together stand for a file's contents, so a version can be compared without
// keeping the bytes.
TextVersion versionOf(const std::string& bytes) {
    return {static_cast<int64_t>(bytes.size()), journal::crc32(bytes)};
}

// The file fed to the cut in stretches of `stretch` bytes.
std::string through(platform::Cut& cut, const std::string& file, std::size_t stretch) {
    std::string out;
    // The last stretch may be shorter, as substr stops at the end. An empty file gets no take at
    // all, so whatever goes into it has to come out of finish.
    for (std::size_t at = 0; at < file.size(); at += stretch)
        cut.take(std::string_view(file).substr(at, stretch), out);
    cut.finish(out);
    return out;
}

TEST(InsertCut, BlocksGoBackAtTheirOffsetsInAnyStretches) {
    const std::string before = "lead\n" + marker(0) + "zero\n" + marker(1) + "one\n" + marker(2) +
                               "two\n" + marker(3) + "three";
    // The run cut slots 0 and 1 (adjacent: the same offset) and 3.
    const std::vector<CutBlock> blocks = {{0, 0, "lead\n" + marker(0) + "zero\n"},
                                          {1, 0, marker(1) + "one\n"},
                                          {3, 11, marker(3) + "three"}};
    // These 11 bytes are all the run left, so slot 3's offset of 11 is the end of the file. Slots
    // 0 and 1 share offset 0 and must go back in list order.
    const std::string after = marker(2) + "two\n";
    // One byte splits each marker, 3 does not divide the 11 bytes evenly, and 64 hands over the
    // whole file at once.
    for (const std::size_t stretch : {std::size_t{1}, std::size_t{3}, std::size_t{64}}) {
        InsertCut cut(blocks, versionOf(after), versionOf(before));
        EXPECT_EQ(through(cut, after, stretch), before) << stretch;
        EXPECT_EQ(cut.refusal(), nullptr);
    }
}

TEST(InsertCut, AFileOtherThanTheRunLeftIsRefused) {
    const std::vector<CutBlock> blocks = {{1, 0, marker(1) + "one\n"}};
    const std::string after = marker(2) + "two\n";
    const std::string before = marker(1) + "one\n" + after;
    InsertCut changed(blocks, versionOf(after), versionOf(before));
    // The host's 12 added bytes make the file 23 long where the version says 11. Only the refusal
    // is checked, not the output.
    through(changed, after + marker(3) + "host\n", 8);
    EXPECT_STREQ(changed.refusal(), InsertCut::NOT_AS_LEFT);
    // The result checked too: a journal's "before" that the blocks do not make.
    InsertCut wrongResult(blocks, versionOf(after), versionOf(before + "x"));
    // The file fed is the one the run left, so only the result can differ: the blocks make 22
    // bytes and the version asks for 23.
    through(wrongResult, after, 8);
    EXPECT_STREQ(wrongResult.refusal(), InsertCut::NOT_AS_LEFT);
}

// `left` holds the slots whose blocks could not go in; the file then keeps its own bytes there.
// The blocks' offsets are all 0, as places here come from the markers.
struct MergeCase {
    const char* name;
    std::string file;
    std::vector<CutBlock> blocks;
    std::string expected;
    std::vector<int> left;
};

TEST(MergeCut, BlocksGoInTheirSlotsPlacesAmongTheHosts) {
    // A block goes before the first counted marker of a higher slot, or at the end: 4 lands
    // between 2 and 7. A marker counts only if its slot is above the one before, so the 3 after 5
    // is text and slot 3 is still free. A block stays out if its slot is taken, or if a marker
    // would then follow text with no line end; "r1" may lack one because nothing comes after it.
    const MergeCase cases[] = {
        {"AroundTheHostsBlocks",
         marker(2) + "h2\n" + marker(7) + "h7\n",
         {{0, 0, marker(0) + "r0\n"}, {4, 0, marker(4) + "r4\n"}, {9, 0, marker(9) + "r9\n"}},
         marker(0) + "r0\n" + marker(2) + "h2\n" + marker(4) + "r4\n" + marker(7) + "h7\n" +
             marker(9) + "r9\n",
         {}},
        {"ASlotTaken",
         marker(3) + "host three\n",
         {{3, 0, marker(3) + "run three\n"}, {5, 0, marker(5) + "r5\n"}},
         marker(3) + "host three\n" + marker(5) + "r5\n",
         {3}},
        {"TextBeforeTheFirstMarkerIsBlockZeros",
         "host's lead\n" + marker(1) + "h1\n",
         {{0, 0, marker(0) + "r0\n"}},
         "host's lead\n" + marker(1) + "h1\n",
         {0}},
        {"AMarkerBelowAnEarlierOneIsTextToAPurge",
         marker(5) + "h5\n" + marker(3) + "late\n",
         {{3, 0, marker(3) + "r3\n"}},
         marker(3) + "r3\n" + marker(5) + "h5\n" + marker(3) + "late\n",
         {}},
        {"ABlockWithoutALineEndBeforeAMarker",
         marker(4) + "h4\n",
         {{2, 0, marker(2) + "no end"}},
         marker(4) + "h4\n",
         {2}},
        {"AtTheEndAfterAFileWithoutALineEnd",
         marker(1) + "h1 no end",
         {{6, 0, marker(6) + "r6\n"}},
         marker(1) + "h1 no end",
         {6}},
        {"AMarkerWithoutADigitEndsTheSlots",
         marker(1) + "h1\n" + "\x18SOMx\r\ntail\n",
         {{8, 0, marker(8) + "r8\n"}},
         marker(1) + "h1\n" + marker(8) + "r8\n" + "\x18SOMx\r\ntail\n",
         {}},
        {"AnEmptyFile",
         "",
         {{0, 0, marker(0) + "r0\n"}, {1, 0, marker(1) + "r1"}},
         marker(0) + "r0\n" + marker(1) + "r1",
         {}},
    };
    for (const MergeCase& row : cases) {
        // Stretches of 5 split the 7-byte markers, while 4096 takes each file whole.
        for (const std::size_t stretch : {std::size_t{1}, std::size_t{5}, std::size_t{4096}}) {
            SCOPED_TRACE(std::string(row.name) + " in stretches of " + std::to_string(stretch));
            MergeCut cut(row.blocks);
            EXPECT_EQ(through(cut, row.file, stretch), row.expected);
            std::vector<int> left;
            // Read after the cut has finished, since a block may find its place, or be left out,
            // only at the file's end.
            for (const MergeCut::Left& item : cut.left())
                left.push_back(item.slot);
            EXPECT_EQ(left, row.left);
        }
    }
}

}  // namespace
