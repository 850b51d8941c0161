// The report lines' layout. They carry the arrow of code page 437, a double
// bar (205) and a pointer (16), as the bytes "\xCD\x10".
#include "screens/report_lines.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "platform/console.h"
#include "winkit/colors.h"

namespace {

// A header text as "%-N.Ns" lays it out: `before`, the text cut to the
// width and padded with spaces, then `after` (a space, or nothing). It is
// drawn with the literal string write, as glyphs: a control byte in it must
// neither ring the bell nor move the cursor. Built on the stack: a line is
// drawn for every message a run acts on.
class Column {
  public:
    Column(const char* before, const char* text, std::size_t width, const char* after) {
        const std::size_t lead = std::strlen(before);
        const std::size_t length = strnlen(text, width);
        const std::size_t tail = std::strlen(after);
        char* at = bytes_.data();
        std::memcpy(at, before, lead);
        std::memcpy(at + lead, text, length);
        std::memset(at + lead + length, ' ', width - length);
        std::memcpy(at + lead + width, after, tail);
        at[lead + width + tail] = '\0';
    }
    const char* text() const { return bytes_.data(); }

  private:
    // The widest column, 28, with a space either side.
    std::array<char, 40> bytes_{};
};

}  // namespace

void drawMessageLine(const char* sender, const char* receiver, const char* subject) {
    platform::conTextColor(LIGHT_RED);
    platform::conPuts("\n\r ");
    platform::conPutsLiteral(Column("", sender, 16, " ").text());
    platform::conTextColor(WHITE);
    platform::conPuts("\xCD\x10 ");
    platform::conTextColor(LIGHT_MAGENTA);
    platform::conPutsLiteral(Column("", receiver, 16, " ").text());
    platform::conTextColor(YELLOW);
    platform::conPutsLiteral(Column("", subject, 22, "").text());
}

// The field's name is the program's own word ("SUBJECT", "SENDER"), so it is
// drawn with the ordinary string write.
void drawChangeLine(const char* fieldName, const char* oldText, const char* newText) {
    std::array<char, 32> heading{};
    std::snprintf(heading.data(), heading.size(), "\n\r %s:", fieldName);
    platform::conTextColor(WHITE);
    platform::conPuts(heading.data());
    platform::conTextColor(LIGHT_RED);
    platform::conPutsLiteral(Column(" ", oldText, 28, " ").text());
    platform::conTextColor(YELLOW);
    platform::conPuts("\xCD\x10 ");
    platform::conTextColor(LIGHT_MAGENTA);
    platform::conPutsLiteral(Column(" ", newText, 28, "").text());
}
