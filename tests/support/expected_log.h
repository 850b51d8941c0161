// The activity log's lines as a test expects them, built from the layout the
// README's "The log" gives, never from the program's own formatter: a test
// that compares with these finds the formatter wrong. Each line as the file
// holds it: its own CR LF first, code page 437 bytes. Changing a line's
// layout means changing it here and in the formatter, and nowhere else but
// the golden logs kept as literal bytes (tests/e2e/headless_run_test.cpp).
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace expectedlog {

enum class Mode { Delete, Mark, Change };

// The arrow between sender and receiver, or old and new text: a double bar
// and a pointer.
inline const std::string ARROW = "\xCD\x10";

// Any text as a log line: the line end before it.
inline std::string line(std::string_view text) {
    return "\r\n" + std::string(text);
}

// A caller's text in a column: control bytes and DEL as '?', cut or padded
// with spaces to the column's width.
inline std::string column(std::string_view text, std::size_t width) {
    std::string cell(text.substr(0, std::min(text.size(), width)));
    for (char& c : cell) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            c = '?';
    }
    cell.resize(width, ' ');
    return cell;
}

inline std::string processing(Mode mode, std::string_view areaPath) {
    const char* kind = mode == Mode::Change ? "  (Changing Headers Only)"
                       : mode == Mode::Mark ? "  (Marking Bagged Only)"
                                            : "   (Changing Headers)";
    return line("  Processing: " + std::string(areaPath) + kind);
}

// A deleted or marked message: its number in four digits at least, sender
// (15), arrow, receiver (15), subject (20).
inline std::string message(unsigned number, std::string_view sender, std::string_view receiver,
                           std::string_view subject) {
    std::string digits = std::to_string(number);
    if (digits.size() < 4)
        digits.insert(0, 4 - digits.size(), '0');
    return line("    #" + digits + " " + column(sender, 15) + " " + ARROW + " " +
                column(receiver, 15) + " " + column(subject, 20));
}

// A changed header: the field's name, the old text (30), arrow, the new (30).
inline std::string change(std::string_view fieldName, std::string_view oldText,
                          std::string_view newText) {
    return line("    " + std::string(fieldName) + ": " + column(oldText, 30) + " " + ARROW + "  " +
                column(newText, 30));
}

// A message line's bytes without its line end: "    #0001 " and the columns.
inline constexpr std::size_t MESSAGE_LINE_BYTES = 65;

inline std::string count(Mode mode, int hits) {
    const std::string n = std::to_string(hits);
    switch (mode) {
        case Mode::Change:
            return line("                 *--> " + n + " Headers Changed In This Area <--*");
        case Mode::Mark:
            return line("              *--> " + n + " Messages Marked Bagged In This Area <--*");
        case Mode::Delete:
            break;
    }
    return line("                *--> " + n + " Messages Deleted From This Area <--*");
}

inline std::string areaLeft(std::string_view areaPath) {
    return line("  Area Left: " + std::string(areaPath) + "  (Header File Changed During Scan)");
}

// An undo's block after its header line ("MM-DD-YY HH:MM CULLWARD 3.1 Undo
// Of Run N"): its counts, the things left only when there are some.
inline std::string undoHeaderEnd(unsigned run) {
    return " CULLWARD 3.1 Undo Of Run " + std::to_string(run);
}
inline std::string undoCounts(unsigned headers, unsigned texts, unsigned left) {
    std::string lines =
        line("                *--> " + std::to_string(headers) + " Headers Put Back <--*") +
        line("                *--> " + std::to_string(texts) + " Text Files Put Back <--*");
    if (left > 0)
        lines += line("                *--> " + std::to_string(left) +
                      " Left As The Host Has Them <--*");
    return lines;
}

inline std::string abortLine() {
    return line("           *--> CullWard Execution Aborted At User Request! <--*");
}

// The texts a killed run left in one area, cut by a later run for it.
inline std::string recut(unsigned run, std::string_view areaPath, unsigned texts) {
    return line("  Finishing Stopped Run " + std::to_string(run) + ": " + std::string(areaPath)) +
           line("                *--> " + std::to_string(texts) +
                " Message Texts Cut From This Area <--*");
}

}  // namespace expectedlog
