// MESSAGE.CTL: one 128-byte header record per message.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/files.h"

inline constexpr uint8_t statusReceived = 0x01;
inline constexpr uint8_t statusBagged = 0x10;
inline constexpr uint8_t statusIncoming = 0x20;

inline constexpr std::size_t HEADER_DELETED = 0;
inline constexpr std::size_t HEADER_NUMBER = 1;
inline constexpr std::size_t HEADER_SENDER = 3;
inline constexpr std::size_t HEADER_RECEIVER = 34;
inline constexpr std::size_t HEADER_SUBJECT = 65;
inline constexpr std::size_t HEADER_STATUS = 119;
inline constexpr std::size_t HEADER_TEXT_FIELD = 31;

// The record as stored, byte for byte; accessors give the named fields.
struct MessageHeader {
    std::array<uint8_t, 128> bytes{};

    uint8_t deleted() const { return bytes[HEADER_DELETED]; }
    uint16_t number() const;  // as HeaderView decodes it
    uint8_t status() const { return bytes[HEADER_STATUS]; }
    char* sender() { return reinterpret_cast<char*>(&bytes[HEADER_SENDER]); }
    char* receiver() { return reinterpret_cast<char*>(&bytes[HEADER_RECEIVER]); }
    char* subject() { return reinterpret_cast<char*>(&bytes[HEADER_SUBJECT]); }
};

// A record looked at where it lies (in the block a scan reads ahead), with
// no copy taken: enough to judge it by, never kept past the next call on its
// file.
class HeaderView {
  public:
    explicit HeaderView(const uint8_t* bytes) : bytes_(bytes) {}
    explicit HeaderView(const MessageHeader& header) : bytes_(header.bytes.data()) {}

    uint8_t deleted() const { return bytes_[HEADER_DELETED]; }
    uint16_t number() const {
        return static_cast<uint16_t>(bytes_[HEADER_NUMBER] | (bytes_[HEADER_NUMBER + 1] << 8));
    }
    uint8_t status() const { return bytes_[HEADER_STATUS]; }
    const char* field(std::size_t offset) const {
        return reinterpret_cast<const char*>(bytes_ + offset);
    }

  private:
    const uint8_t* bytes_;
};

inline uint16_t MessageHeader::number() const {
    return HeaderView(*this).number();
}

using HeaderFile = platform::RecordFile;

// Opens areaPath + "MESSAGE.CTL" for reading and writing (read only when
// readOnly is set); never creates it.
bool openHeaderFile(HeaderFile& file, const std::string& areaPath, bool readOnly = false);
long headerCount(const HeaderFile& file);
inline bool atHeaderEnd(const HeaderFile& file) {
    return file.atEnd();
}
// True only when a whole record was read.
bool readHeader(HeaderFile& file, MessageHeader& header);
// The next record where it lies in a block of records read ahead (one
// system call per 512 records), valid until the next call on the file; null
// when no whole record was there. The host BBS may have changed it since the
// block was read.
inline const uint8_t* nextHeaderInBlock(HeaderFile& file) {
    return file.nextInBlock();
}
// The record nextHeaderInBlock last took, read again from the file as it is now;
// the position stays. True only when the whole record is still there.
bool rereadHeader(HeaderFile& file, MessageHeader& header);
// Why the file's last read failed (an errno), 0 when it worked: a read
// that gave nothing because it failed is no end of the file.
inline int headerReadError(const HeaderFile& file) {
    return file.readError();
}
bool stepBackOneHeader(HeaderFile& file);
// Back to the first record, for a second walk; the records already walked
// are read afresh.
inline void rewindHeaderFile(HeaderFile& file) {
    file.rewind();
}
// The byte offset of the record the next read or write takes.
int64_t headerOffset(const HeaderFile& file);
// True while areaPath + "MESSAGE.CTL" still names the file we have open and
// that file still holds the whole record at recordOffset. The host BBS packs
// its header file by writing a new one and renaming it over the old: from
// then on, what we write goes into a file nobody reads, and the message texts
// we would purge belong to headers still live in the new one.
bool headerFileInPlace(const HeaderFile& file, int64_t recordOffset);
// True once the file was found shorter than before: the host BBS packed it
// in place (dropped the deleted records, renumbered the rest). From then on
// the records no longer stand where the scan found them.
bool headerFilePacked(const HeaderFile& file);
bool writeHeader(HeaderFile& file, const MessageHeader& header);
// The same for a record the walk has gone past, at its offset: read again
// (true only when the whole record is still there) and written there.
bool rereadHeaderAt(HeaderFile& file, int64_t offset, MessageHeader& header);
bool writeHeaderAt(HeaderFile& file, int64_t offset, const MessageHeader& header);
// Puts the records written so far on the disk; true once they are there.
bool syncHeaderFile(HeaderFile& file);
void closeHeaderFile(HeaderFile& file);
