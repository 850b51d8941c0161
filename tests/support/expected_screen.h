// Pieces of the run's screen that several tests look for, built from what
// the README's "The screen and its keys" gives, never from the program's own
// layout code. The golden screen, cell by cell with its colours, stays
// literal in tests/screens/layout_test.cpp.
#pragma once

#include <string>

namespace expectedscreen {

// The keys the title bar names, in order, with what each does.
struct HelpKey {
    const char* key;
    const char* label;
};
inline constexpr HelpKey HELP_KEYS[] = {
    {"F1", "Skip Current Search"},
    {"F2", "Skip Current Message Area"},
    {"F3", "Immediate Exit"},
};

// The title bar's text row: columns 3 to 77, inside its frame on row 1 to 3.
inline constexpr int HELP_ROW = 2;
inline constexpr int TITLE_TEXT_LEFT = 3;
inline constexpr int TITLE_TEXT_WIDTH = 75;

// The key help as it reads on the screen: each key, a space, what it does,
// three spaces between two keys.
inline std::string keyHelpText() {
    std::string text;
    for (const HelpKey& k : HELP_KEYS) {
        if (!text.empty())
            text += "   ";
        text += std::string(k.key) + " " + k.label;
    }
    return text;
}

// Its first and last column, centred on the text row.
inline int keyHelpFirstColumn() {
    return TITLE_TEXT_LEFT + (TITLE_TEXT_WIDTH - static_cast<int>(keyHelpText().size())) / 2;
}
inline int keyHelpLastColumn() {
    return keyHelpFirstColumn() + static_cast<int>(keyHelpText().size()) - 1;
}

}  // namespace expectedscreen
