// Putting the blocks a run cut back into a message-text file: exactly where
// they stood, into the very file the run left; or, into a file the host
// changed since, each block in its slot's place among the blocks it holds
// now.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "msgbase/slot_cut.h"
#include "platform/file_rewrite.h"

// One block as the run's cut removed it: its slot, where it stood in the
// file as the cut left it (the bytes kept before it), and its bytes as
// stored. A slot's block may come in several runs.
struct CutBlock {
    int slot = 0;
    int64_t offset = 0;
    std::string bytes;
};

// A file's length and CRC-32 (as the journal keeps them).
struct TextVersion {
    int64_t length = 0;
    uint32_t crc = 0;
    bool operator==(const TextVersion&) const = default;
};

// The blocks put back at their offsets, in the order given where offsets
// meet (the order the cut met them). The file read must be `expected` (the
// version the run left) and the result `result` (the version before the
// run); else the cut refuses it, and the file stays as it is.
class InsertCut final : public platform::Cut {
  public:
    // The phrase a refusal gives.
    static constexpr char NOT_AS_LEFT[] = "the host changed it since";

    InsertCut(const std::vector<CutBlock>& blocks, TextVersion expected, TextVersion result);
    void take(std::string_view stretch, std::string& kept) override;
    void finish(std::string& kept) override;
    const char* refusal() const override;

  private:
    void putOut(std::string_view bytes, std::string& kept);
    void insertDueAt(int64_t at, std::string& kept);

    std::vector<const CutBlock*> blocks_;  // by offset, stably
    std::size_t next_ = 0;
    TextVersion expected_;
    TextVersion result_;
    TextVersion read_;
    TextVersion made_;
};

// The blocks of some slots (each slot's runs in the order the cut met them)
// put back into a file as it stands now: a slot's block goes in just before
// the first marker of a higher block, where a purge of that slot would look
// for it, or at the end. A slot whose block the file holds now (the host
// wrote another message there) keeps the host's, and the run's block is
// left; so is one that would not start a line of its own, or that would run
// into the block after it for want of a line end. Markers are found as the
// purge finds them (SlotCut).
class MergeCut final : public platform::Cut {
  public:
    explicit MergeCut(const std::vector<CutBlock>& blocks);
    void take(std::string_view stretch, std::string& kept) override;
    void finish(std::string& kept) override;

    // After the rewrite: the slots put back, and those left with why.
    struct Left {
        int slot = 0;
        const char* why = "";
    };
    const std::vector<int>& putBack() const { return putBack_; }
    const std::vector<Left>& left() const { return left_; }

    static constexpr char SLOT_TAKEN[] = "its slot in the text file holds another message now";
    static constexpr char NO_LINE_START[] =
        "its block would not start a line of the text file as it is now";

  private:
    void markerMet(int block, std::string& kept);
    void decideBelow(int block, std::string& kept);
    void insert(int slot, std::string& kept);
    char lastOut(const std::string& kept) const;

    std::array<std::string, 10> slotBytes_;
    std::array<bool, 10> wanted_{};
    std::array<bool, 10> decided_{};
    std::array<bool, 10> held_{};  // the file holds a block of that slot
    int highest_ = -1;             // the highest block met so far
    bool markerSeen_ = false;
    char lastOut_ = '\n';  // the last byte put out before `kept` was passed on
    std::string* kept_ = nullptr;
    SlotCut markers_;
    std::vector<int> putBack_;
    std::vector<Left> left_;
};
