// The cut of a message-text file as the file layer feeds it: a stretch at a
// time, split wherever the reads happen to end. Whatever the splits, the
// cut keeps exactly the bytes one cut of the whole file keeps: a marker or a
// 298-byte piece split between two stretches is judged as a whole, and the
// bytes held back at a split are neither lost nor kept twice.
#include "msgbase/slot_cut.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "msgbase_fixture.h"

namespace {

using msgtest::marker;

std::string block(int slot) {
    return marker(slot) + "Message " + std::to_string(slot) + " line 0\r\n" + "Message " +
           std::to_string(slot) + " line 1\r\n";
}

std::string blocks(std::initializer_list<int> slots) {
    std::string text;
    for (const int slot : slots)
        text += block(slot);
    return text;
}

// Feeds `text` in stretches of the given lengths (the last takes the rest).
std::string cutIn(const std::vector<int>& slots, std::string_view text,
                  const std::vector<std::size_t>& lengths) {
    SlotCut cut(slots);
    std::string kept;
    for (const std::size_t length : lengths) {
        const std::size_t taken = std::min(length, text.size());
        cut.take(text.substr(0, taken), kept);
        text.remove_prefix(taken);
    }
    cut.take(text, kept);
    cut.finish(kept);
    return kept;
}

std::vector<std::size_t> stretchesOf(std::size_t length, std::size_t total) {
    return std::vector<std::size_t>(total / length + 1, length);
}

struct CutCase {
    const char* what;
    std::vector<int> slots;  // in the order the scan met their messages
    std::string before;
    std::string after;
};

std::vector<CutCase> cases() {
    const std::string preface = "Lines before any marker\r\n";
    // One line of 298 bytes, a 0x18 byte inside its first piece: the second
    // piece starts where the line goes on.
    const std::string firstPiece = std::string(100, 'a') + "\x18" + std::string(197, 'b');
    const std::string shortOfIt = std::string(100, 'a') + "\x18" + std::string(196, 'b');
    const std::string one = "\x18SOM1\r\none\r\n";
    std::vector<CutCase> list = {
        {"two slots, the kept markers before and between them",
         {1, 3},
         blocks({0, 1, 2, 3, 4}),
         blocks({0, 2, 4})},
        {"two slots, the higher met first", {3, 1}, blocks({0, 1, 2, 3, 4}), blocks({0, 2, 4})},
        {"three slots, the lines before the first marker kept",
         {2, 4, 5},
         preface + blocks({0, 1, 2, 3, 4, 5, 6}),
         preface + blocks({0, 1, 3, 6})},
        {"a marker where a long line's second piece starts, after a 0x18 in its first",
         {0, 2},
         marker(0) + firstPiece + one + block(2),
         one},
        {"the same a byte short of the piece: no marker",
         {0, 2},
         marker(0) + shortOfIt + one + block(2),
         ""},
        {"a long line's second piece a marker in a kept region",
         {1, 2},
         marker(0) + firstPiece + one + block(2),
         marker(0) + firstPiece},
        {"a file ending in a marker of a slot cut, without its line end",
         {2},
         blocks({0, 1}) + "\x18SOM2",
         blocks({0, 1})},
        {"a file ending in a marker without its slot",
         {3, 1},
         blocks({0, 1}) + "\x18SOM",
         block(0) + "\x18SOM"},
    };
    // A file ending in the first bytes of a marker: a plain piece, kept or
    // dropped with the block it stands in.
    for (const char* tail : {"\x18", "\x18S", "\x18SO"}) {
        list.push_back({"a file ending in part of a marker, kept",
                        {2},
                        blocks({0, 1}) + tail,
                        blocks({0, 1}) + tail});
        list.push_back({"a file ending in part of a marker, dropped",
                        {3, 1},
                        blocks({0, 1}) + tail,
                        block(0)});
    }
    return list;
}

TEST(SlotCutTest, EveryPlaceOfASplitKeepsWhatOneCutOfTheWholeKeeps) {
    for (const CutCase& c : cases()) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(cutIn(c.slots, c.before, {}), c.after);
        for (std::size_t split = 0; split <= c.before.size(); ++split) {
            ASSERT_EQ(cutIn(c.slots, c.before, {split}), c.after) << "split at " << split;
        }
        for (std::size_t length = 1; length <= 2 * 5 + 2; ++length) {
            ASSERT_EQ(cutIn(c.slots, c.before, stretchesOf(length, c.before.size())), c.after)
                << "stretches of " << length;
        }
        for (const std::size_t length : {297u, 298u, 299u}) {
            ASSERT_EQ(cutIn(c.slots, c.before, stretchesOf(length, c.before.size())), c.after)
                << "stretches of " << length;
        }
    }
}

// What the cut leaves out of the file, each slot's block as it was stored:
// the bytes a later run needs to put a message's text back. However the file
// is split into stretches, each slot is told its whole block, and nothing
// kept is told.
TEST(SlotCutTest, EachSlotsBlockIsToldAsTheFileStoredIt) {
    const std::string firstPiece = std::string(100, 'a') + "\x18" + std::string(197, 'b');
    const std::string one = "\x18SOM1\r\none\r\n";
    const std::string preface = "Lines before any marker\r\n";
    struct Row {
        const char* what;
        std::vector<int> slots;
        std::string before;
        std::map<int, std::string> removed;
    };
    const Row rows[] = {
        {"two slots, the higher met first",
         {3, 1},
         blocks({0, 1, 2, 3, 4}),
         {{1, block(1)}, {3, block(3)}}},
        {"three slots after lines before any marker",
         {2, 4, 5},
         preface + blocks({0, 1, 2, 3, 4, 5, 6}),
         {{2, block(2)}, {4, block(4)}, {5, block(5)}}},
        {"slot 0 with a long line, a marker in its second piece",
         {0, 2},
         marker(0) + firstPiece + one + block(2),
         {{0, marker(0) + firstPiece}, {2, block(2)}}},
        {"a file ending in a marker of a slot cut",
         {2},
         blocks({0, 1}) + "\x18SOM2",
         {{2, "\x18SOM2"}}},
        {"a file ending in part of a marker, dropped",
         {3, 1},
         blocks({0, 1}) + "\x18S",
         {{1, block(1) + "\x18S"}}},
        {"no block of the slots in the file", {7}, blocks({0, 1}), {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<std::vector<std::size_t>> splits = {{}};
        for (std::size_t split = 0; split <= row.before.size(); ++split)
            splits.push_back({split});
        for (std::size_t length = 1; length <= 12; ++length)
            splits.push_back(stretchesOf(length, row.before.size()));
        for (const auto& lengths : splits) {
            std::map<int, std::string> removed;
            SlotCut cut(row.slots,
                        [&](int slot, std::string_view bytes) { removed[slot].append(bytes); });
            std::string kept;
            std::string_view text = row.before;
            for (const std::size_t length : lengths) {
                const std::size_t taken = std::min(length, text.size());
                cut.take(text.substr(0, taken), kept);
                text.remove_prefix(taken);
            }
            cut.take(text, kept);
            cut.finish(kept);
            ASSERT_EQ(removed, row.removed)
                << "stretches " << (lengths.empty() ? 0 : lengths.front());
            ASSERT_EQ(
                kept.size() +
                    [&] {
                        std::size_t told = 0;
                        for (const auto& [slot, bytes] : removed)
                            told += bytes.size();
                        return told;
                    }(),
                row.before.size());
        }
    }
}

}  // namespace
