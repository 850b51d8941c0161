// What cutting one message's text out of a message-text file leaves, worked
// out apart from the program's own cut, for the purge and area-scan targets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace fuzzsupport {

// The file's bytes as stored in pieces of at most 298 bytes (each up to and
// including a line feed), the slot's block dropped, everything from a higher
// block's marker on kept, every kept byte exactly as it was. Nothing when
// no piece is kept: the file is removed.
std::optional<std::string> modelPurge(const std::string& fileBytes, int slot);

// Where message number n's text lives: file (n - 1) / 10 + 1, slot (n - 1) % 10,
// counted in 16 bits as the header's number is.
struct TextPlace {
    uint16_t fileNumber;
    int slot;
};
TextPlace textPlaceOf(uint16_t messageNumber);

// "GTMSGS/nnnnn.MES" for a file number.
std::string textFileName(uint16_t fileNumber);

}  // namespace fuzzsupport
