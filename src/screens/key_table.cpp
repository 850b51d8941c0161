#include "screens/key_table.h"

#include <string_view>

#include "platform/key_decoder.h"
#include "platform/runtime.h"

namespace {

constexpr RunKey RUN_KEYS[] = {
    {platform::KEY_F1, "F1", "Skip Current Search", RunKeyJob::EndSearch},
    {platform::KEY_F2, "F2", "Skip Current Message Area", RunKeyJob::LeaveArea},
    {platform::KEY_F3, "F3", "Immediate Exit", RunKeyJob::Abort},
};

// The help line's width on the screen, its colour codes left out.
constexpr std::size_t helpWidth() {
    std::size_t width = 0;
    for (const RunKey& key : RUN_KEYS) {
        if (key.helpLabel == nullptr)
            continue;
        if (width != 0)
            width += 3;
        width += std::string_view(key.keyWord).size() + 1 + std::string_view(key.helpLabel).size();
    }
    return width;
}

static_assert(helpWidth() <= KEY_HELP_WIDTH,
              "the key-help line is wider than the title bar's 75 columns: shorten a label, or "
              "give a second key of an action already named a null label (it is answered all "
              "the same)");

}  // namespace

std::span<const RunKey> runKeys() {
    return RUN_KEYS;
}

// "F1 //YSkip Current Search   //WF2 //Y...": each key in white, its label
// in yellow, three spaces between two keys; a key without a label is left out.
std::string keyHelpLine() {
    std::string line;
    for (const RunKey& key : runKeys()) {
        if (key.helpLabel == nullptr)
            continue;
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
