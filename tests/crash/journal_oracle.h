// The crash test's own reading of a run journal (msgbase/journal_format.h),
// made from the format alone and apart from the program's undo, so that the
// two can be held against each other: what the journal says each changed
// file was and became, and the tree it gives back when it is played
// backwards (headers given their bytes from before, text files their cut
// blocks back at their places, removed files made again from their blocks).
//
// Trees are those of the crash model, relative to the directory that stands
// for drive C: (an area "C:\BBS\AREA1\" is the tree's "BBS/AREA1/").
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "crash_model.h"
#include "msgbase/journal_format.h"

namespace crashtest {

// A journal read as an undo reads it: its entries up to a torn or damaged
// one, which ends it.
struct ReadJournal {
    bool header = false;  // the file begins with a journal header
    bool torn = false;    // it ended inside an entry, or in a wrong CRC
    std::vector<journal::Entry> entries;
};
ReadJournal readJournal(const std::string& bytes);

// Where the tree holds what a DOS path under C:\ names ("C:\BBS\A1\" ->
// "BBS/A1/"); nothing for any other drive.
std::optional<std::string> treePathOf(const std::string& dosPath);

// One try at cutting a text file: its TextFile, the blocks that followed
// and its TextCut when the journal got that far.
struct TextTry {
    uint32_t area = 0;
    uint16_t file = 0;
    std::vector<journal::TextBlock> blocks;
    std::optional<journal::TextCut> cut;
};

// What a journal says, arranged by file.
class JournalView {
  public:
    explicit JournalView(const std::vector<journal::Entry>& entries);

    // The tree path of an area's directory ("BBS/A1/"), or nothing.
    std::optional<std::string> areaDir(uint32_t area) const;
    // The id the journal gave the area whose directory is at dir.
    std::optional<uint32_t> areaOf(const std::string& dir) const;
    // The tree path of a text file of an area.
    std::optional<std::string> textPath(uint32_t area, uint16_t file) const;
    // Whether some HeaderChange (not undone by a HeaderNotMade) of the record
    // at offset wrote exactly these bytes.
    bool wrote(uint32_t area, int64_t offset, const std::string& record) const;
    // The tries that were not abandoned, in the order they were made.
    const std::vector<TextTry>& tries() const { return tries_; }

    // The tree with every change in the journal put back, the newest
    // first; what cannot be put back goes to problems.
    Tree undo(Tree tree, std::vector<std::string>& problems) const;

  private:
    std::map<uint32_t, std::string> areas_;
    std::vector<journal::HeaderChange> headers_;  // those written, in order
    std::vector<TextTry> tries_;
};

// The bytes of a file as they were before a cut: the blocks put back into
// what the cut left, each after the kept bytes its offset counts.
std::string withBlocks(const std::string& kept, std::vector<journal::TextBlock> blocks);
// Whether bytes are those a TextCut gives as its file's after (or before).
bool isAfter(const journal::TextCut& cut, const std::string& bytes);
bool isBefore(const journal::TextCut& cut, const std::string& bytes);

}  // namespace crashtest
