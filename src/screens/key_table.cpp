#include "screens/key_table.h"

#include "platform/key_decoder.h"
#include "platform/runtime.h"

namespace {

constexpr RunKey RUN_KEYS[] = {
    {platform::KEY_F1, "F1", "Skip Current Search", RunKeyJob::EndSearch},
    {platform::KEY_F2, "F2", "Skip Current Message Area", RunKeyJob::LeaveArea},
    {platform::KEY_F3, "F3", "Immediate Exit", RunKeyJob::Abort},
};

}  // namespace

std::span<const RunKey> runKeys() {
    return RUN_KEYS;
}

// "F1 //YSkip Current Search   //WF2 //Y...": each key in white, its label
// in yellow, three spaces between two keys.
std::string keyHelpLine() {
    std::string line;
    for (const RunKey& key : runKeys()) {
        if (!line.empty())
            line += "   //W";
        line += key.keyWord;
        line += " //Y";
        line += key.helpLabel;
    }
    return line;
}

std::optional<RunKeyJob> readRunKey() {
    const uint16_t code = platform::readKey();
    for (const RunKey& key : runKeys()) {
        if (key.code == code)
            return key.action;
    }
    return std::nullopt;
}
