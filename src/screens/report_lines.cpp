// The report lines' layout. They carry the arrow of code page 437, a double
// bar (205) and a pointer (16), as the bytes "\xCD\x10".
#include "screens/report_lines.h"

#include <cstring>
#include <string>

#include "platform/console.h"
#include "winkit/colors.h"

namespace {

// A header text as "%-N.Ns" lays it out: cut to the width, padded with
// spaces. It is drawn with the literal string write, as glyphs: a control
// byte in it must neither ring the bell nor move the cursor.
std::string fieldColumn(const char* text, std::size_t width) {
    std::string column(text, strnlen(text, width));
    column.resize(width, ' ');
    return column;
}

}  // namespace

void drawMessageLine(const char* sender, const char* receiver, const char* subject) {
    platform::conTextColor(LIGHT_RED);
    platform::conPuts("\n\r ");
    platform::conPutsLiteral((fieldColumn(sender, 16) + " ").c_str());
    platform::conTextColor(WHITE);
    platform::conPuts("\xCD\x10 ");
    platform::conTextColor(LIGHT_MAGENTA);
    platform::conPutsLiteral((fieldColumn(receiver, 16) + " ").c_str());
    platform::conTextColor(YELLOW);
    platform::conPutsLiteral(fieldColumn(subject, 22).c_str());
}

void drawChangeLine(const char* fieldName, const char* oldText, const char* newText) {
    platform::conTextColor(WHITE);
    platform::conPuts((std::string("\n\r ") + fieldName + ":").c_str());
    platform::conTextColor(LIGHT_RED);
    platform::conPutsLiteral((" " + fieldColumn(oldText, 28) + " ").c_str());
    platform::conTextColor(YELLOW);
    platform::conPuts("\xCD\x10 ");
    platform::conTextColor(LIGHT_MAGENTA);
    platform::conPutsLiteral((" " + fieldColumn(newText, 28)).c_str());
}
