// Cutting a deleted message's block out of its GTMSGS message-text file.
#pragma once

#include <cstdint>

void purgeMessageText(uint16_t messageNumber);
