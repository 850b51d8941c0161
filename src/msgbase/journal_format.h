// The journal of one run, as it lies on the disk: everything the run
// changed in the message base, each change written before the change itself,
// so that `--undo` can put the base back byte for byte. The format is a
// promise to whoever reads these files (the README gives it too), so it is
// versioned and every field is fixed here.
//
// A journal file is a header and then entries, all integers little-endian:
//
//   header   "CWJOURN" 0x1A (8 bytes), u16 version (1), u16 0
//   entry    u32 n (bytes of payload), u8 type, payload (n bytes),
//            u32 CRC-32 (IEEE 802.3, as zlib's crc32) of the type byte and payload
//
// A text `str` is u16 length, then its bytes; a `blob` is u32 length, then
// its bytes. An entry whose length runs past the end of the file or whose
// CRC does not match ends the journal there: it is the torn last write of a
// run that was killed, and nothing after it is read.
//
// Types and payloads:
//   1 RunStart      u32 run, i64 start (Unix seconds, UTC), str rule file
//                   (DOS path as the run opened it), str BBS root, u8 flags
//                   (bit 0: /MB)
//   2 Area          u32 area id (1, 2, ... in the order met), str area path
//                   (DOS, with its trailing backslash)
//   3 HeaderChange  u32 area id, i64 record offset in MESSAGE.CTL, u16 message
//                   number, 128 bytes before, then the bytes after as their
//                   differences from those before: u8 count of runs, then per
//                   run u8 start (0-127), u8 length (1 or more) and that many
//                   bytes; runs in order, none overlapping another or running
//                   past byte 127 (a byte outside every run is as before)
//   4 HeaderNotMade u32 area id, i64 record offset: the last HeaderChange of
//                   that record was not written after all (the host changed
//                   the record between the journal's flush and the write)
//   5 TextFile      u32 area id, u16 file number (nnnnn of nnnnn.MES), u32
//                   uid, u32 gid, u32 mode, u32 attributes (posix: the inode
//                   flags; windows: FILE_ATTRIBUTE_*), u16 count, then count
//                   pairs of str name and blob value (extended attributes, the
//                   ACL among them). Starts one try at cutting that file; its
//                   blocks follow.
//   6 TextBlock     u32 area id, u16 file number, u8 slot (0-9), i64 offset
//                   (where the block stands in the file as the cut leaves it:
//                   the bytes kept before it), blob bytes (as stored)
//   7 TextCut       u32 area id, u16 file number, u8 removed (1: the cut left
//                   nothing and the file is to be removed), i64 length before,
//                   u32 CRC-32 before, i64 length after, u32 CRC-32 after.
//                   The last try's copy is complete and about to take the
//                   file's place: on the disk before that rename (or removal),
//                   so that an undo tells the file's two versions apart by
//                   their lengths and CRCs, whether or not the rename came.
//   8 TextAbandoned u32 area id, u16 file number: the entries since that
//                   file's last TextFile are void (the copy was made again or
//                   given up, before or after its TextCut); the file stayed as
//                   it was
//   9 RunEnd        u32 deleted, u32 marked, u32 changed, i32 exit code
//  10 UndoStart     i64 start (Unix seconds, UTC)
//  11 UndoEnd       u8 complete (1: nothing left to put back), u32 headers
//                   put back, u32 text files put back, u32 items left
//  12 Recut         u32 area id, u16 file number: a later run finished a cut
//                   this run left half done; the TextFile, TextBlock and
//                   TextCut entries that follow it are that later
//                   run's, made on this run's behalf
//
// Unknown types are skipped by their length: a later version may add some.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace journal {

inline constexpr uint16_t FORMAT_VERSION = 1;
inline constexpr std::size_t HEADER_BYTES = 12;
inline constexpr std::size_t RECORD_BYTES = 128;

using Record = std::array<uint8_t, RECORD_BYTES>;

struct RunStart {
    uint32_t run = 0;
    int64_t startSeconds = 0;
    std::string ruleFile;
    std::string bbsRoot;
    bool markBagged = false;
};
struct Area {
    uint32_t id = 0;
    std::string path;
};
struct HeaderChange {
    uint32_t area = 0;
    int64_t offset = 0;
    uint16_t number = 0;
    Record before{};
    Record after{};
};
struct HeaderNotMade {
    uint32_t area = 0;
    int64_t offset = 0;
};
struct FileMetaEntry {
    uint32_t uid = 0;
    uint32_t gid = 0;
    uint32_t mode = 0;
    uint32_t attributes = 0;
    std::vector<std::pair<std::string, std::string>> xattrs;
};
struct TextFile {
    uint32_t area = 0;
    uint16_t file = 0;
    FileMetaEntry meta;
};
struct TextBlock {
    uint32_t area = 0;
    uint16_t file = 0;
    uint8_t slot = 0;
    int64_t offset = 0;
    std::string bytes;
};
struct TextCut {
    uint32_t area = 0;
    uint16_t file = 0;
    bool removed = false;
    int64_t lengthBefore = 0;
    uint32_t crcBefore = 0;
    int64_t lengthAfter = 0;
    uint32_t crcAfter = 0;
};
struct TextAbandoned {
    uint32_t area = 0;
    uint16_t file = 0;
};
struct RunEnd {
    uint32_t deleted = 0;
    uint32_t marked = 0;
    uint32_t changed = 0;
    int32_t exitCode = 0;
};
struct UndoStart {
    int64_t startSeconds = 0;
};
struct UndoEnd {
    bool complete = false;
    uint32_t headers = 0;
    uint32_t texts = 0;
    uint32_t left = 0;
};
struct Recut {
    uint32_t area = 0;
    uint16_t file = 0;
};

using Entry = std::variant<RunStart, Area, HeaderChange, HeaderNotMade, TextFile, TextBlock,
                           TextCut, TextAbandoned, RunEnd, UndoStart, UndoEnd, Recut>;

// CRC-32 (IEEE), continued from `crc` (0 to start).
uint32_t crc32(std::span<const uint8_t> bytes, uint32_t crc = 0);
inline uint32_t crc32(std::string_view bytes, uint32_t crc = 0) {
    return crc32({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, crc);
}

// The file's first HEADER_BYTES.
std::string fileHeader();
// True when bytes (at least HEADER_BYTES) start a journal of a version this
// program reads.
bool isFileHeader(std::string_view bytes);

// One entry framed as it is written: length, type, payload, CRC.
void appendEntry(const Entry& entry, std::string& out);
// The same for a HeaderChange, without making an Entry of it first.
void appendHeaderChange(const HeaderChange& change, std::string& out);

// Reads entries one after the other from a journal's bytes after its header,
// a piece at a time (a journal is never held whole): feed() the bytes as they
// are read, next() each whole entry. An entry that is torn (the bytes ended
// inside it) or whose CRC is wrong ends the reading: ended() turns true.
class EntryReader {
  public:
    void feed(std::string_view bytes);
    // The next whole entry; nothing when more bytes are needed or the
    // journal has ended (ended()). Unknown types are passed over.
    std::optional<Entry> next();
    // The bytes fed so far ended; call before the last next()s, so that a
    // partial entry left over counts as torn.
    void endOfFile() { atEnd_ = true; }
    bool ended() const { return ended_; }
    // The offset, from the first entry, of the end of the last good entry:
    // where a journal that is to be added to is cut back to.
    int64_t goodLength() const { return good_; }

  private:
    std::string buffer_;
    std::size_t at_ = 0;
    int64_t good_ = 0;
    bool atEnd_ = false;
    bool ended_ = false;
};

}  // namespace journal
