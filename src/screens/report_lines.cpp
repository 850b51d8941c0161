// The report lines' layout. They carry the arrow of code page 437, a double
// bar (205) and a pointer (16), as the bytes "\xCD\x10".
#include "screens/report_lines.h"

#include <array>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "winkit/colors.h"

namespace {

// A header text as "%-N.Ns" lays it out: cut to the width, padded with
// spaces, then `after` (a space, or nothing). It is drawn with the literal
// string write, as glyphs: a control byte in it must neither ring the bell
// nor move the cursor. Built on the stack: a line is drawn for every message
// a run acts on.
class Column {
  public:
    Column(const char* text, std::size_t width, const char* after = "") {
        const std::size_t length = strnlen(text, width);
        std::memcpy(bytes_.data(), text, length);
        std::memset(bytes_.data() + length, ' ', width - length);
        const std::size_t tail = std::strlen(after);
        std::memcpy(bytes_.data() + width, after, tail);
        bytes_[width + tail] = '\0';
    }
    const char* text() const { return bytes_.data(); }

  private:
    std::array<char, 40> bytes_{};  // the widest column, 28, and its spaces
};

}  // namespace

void drawMessageLine(const char* sender, const char* receiver, const char* subject) {
    platform::conTextColor(LIGHT_RED);
    platform::conPuts("\n\r ");
    platform::conPutsLiteral(Column(sender, 16, " ").text());
    platform::conTextColor(WHITE);
    platform::conPuts("\xCD\x10 ");
    platform::conTextColor(LIGHT_MAGENTA);
    platform::conPutsLiteral(Column(receiver, 16, " ").text());
    platform::conTextColor(YELLOW);
    platform::conPutsLiteral(Column(subject, 22).text());
}

void drawChangeLine(const char* fieldName, const char* oldText, const char* newText) {
    platform::conTextColor(WHITE);
    platform::conPuts((std::string("\n\r ") + fieldName + ":").c_str());
    platform::conTextColor(LIGHT_RED);
    platform::conPutsLiteral((" " + std::string(Column(oldText, 28, " ").text())).c_str());
    platform::conTextColor(YELLOW);
    platform::conPuts("\xCD\x10 ");
    platform::conTextColor(LIGHT_MAGENTA);
    platform::conPutsLiteral((" " + std::string(Column(newText, 28).text())).c_str());
}
