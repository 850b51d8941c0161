// Cutting a deleted message's block out of its GTMSGS message-text file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Cuts the message's block out of areaPath + "GTMSGS\nnnnn.MES".
void purgeMessageText(const std::string& areaPath, uint16_t messageNumber);

// The text of a message-text file less the block(s) of one slot (0-9), every
// other byte kept exactly as stored: the file holds the texts of nine other
// messages, and a stray Ctrl-Z, CR or NUL in one of them is part of it.
std::string cutSlot(std::string_view original, int slot);
