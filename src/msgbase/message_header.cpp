// The area's MESSAGE.CTL, walked one 128-byte record at a time out of blocks
// read ahead. A record about to be acted on is read again alone and written
// back at once, while the host BBS may be using the same file.
#include "msgbase/message_header.h"

#include <span>

bool openHeaderFile(HeaderFile& file, const std::string& areaPath, bool readOnly) {
    return file.open(areaPath + "MESSAGE.CTL", readOnly);
}

// A trailing part-record is not counted: it is never read as a record.
long headerCount(const HeaderFile& file) {
    const int64_t length = file.length();
    if (length <= 0)
        return 0;
    return static_cast<long>(length / static_cast<int64_t>(platform::RECORD_SIZE));
}

// A short read (the file was cut or packed under us) is not a record.
bool readHeader(HeaderFile& file, MessageHeader& header) {
    const long got = file.read(std::span<uint8_t, platform::RECORD_SIZE>(header.bytes));
    return got == static_cast<long>(platform::RECORD_SIZE);
}

bool rereadHeader(HeaderFile& file, MessageHeader& header) {
    const long got = file.reread(std::span<uint8_t, platform::RECORD_SIZE>(header.bytes));
    return got == static_cast<long>(platform::RECORD_SIZE);
}

bool stepBackOneHeader(HeaderFile& file) {
    return file.stepBack();
}

int64_t headerOffset(const HeaderFile& file) {
    return file.position();
}

bool headerFileInPlace(const HeaderFile& file, int64_t recordOffset) {
    return file.stillHolds(recordOffset);
}

bool headerFilePacked(const HeaderFile& file) {
    return file.foundShorter();
}

bool writeHeader(HeaderFile& file, const MessageHeader& header) {
    return file.write(std::span<const uint8_t, platform::RECORD_SIZE>(header.bytes));
}

bool rereadHeaderAt(HeaderFile& file, int64_t offset, MessageHeader& header) {
    const long got = file.rereadAt(offset, std::span<uint8_t, platform::RECORD_SIZE>(header.bytes));
    return got == static_cast<long>(platform::RECORD_SIZE);
}

bool writeHeaderAt(HeaderFile& file, int64_t offset, const MessageHeader& header) {
    return file.writeAt(offset, std::span<const uint8_t, platform::RECORD_SIZE>(header.bytes));
}

bool syncHeaderFile(HeaderFile& file) {
    return file.flushToDisk();
}

void closeHeaderFile(HeaderFile& file) {
    file.close();
}
