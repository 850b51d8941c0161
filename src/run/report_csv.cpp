#include "run/report_csv.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "platform/cp437.h"

namespace {

// What each byte asks of a cell, as bits: most cells ask nothing and are
// copied whole.
constexpr uint8_t QUOTED = 1;   // a comma or a quote: the cell goes in quotes
constexpr uint8_t CONTROL = 2;  // shown as '?'
constexpr uint8_t HIGH = 4;     // a code page 437 glyph, written as UTF-8

constexpr std::array<uint8_t, 256> BYTE_NEEDS = [] {
    std::array<uint8_t, 256> needs{};
    for (std::size_t byte = 0; byte < needs.size(); ++byte) {
        if (byte < 0x20 || byte == 0x7F)
            needs[byte] = CONTROL;
        else if (byte >= 0x80)
            needs[byte] = HIGH;
        else if (byte == ',' || byte == '"')
            needs[byte] = QUOTED;
    }
    return needs;
}();

bool beginsAsFormula(std::string_view cp437) {
    if (cp437.empty())
        return false;
    const char first = cp437.front();
    return first == '=' || first == '+' || first == '-' || first == '@';
}

// Every glyph of code page 437 lies below U+10000: two or three bytes.
char* putGlyph(char* out, uint8_t byte) {
    const auto cp = static_cast<uint32_t>(platform::CP437_GLYPHS[byte]);
    if (cp < 0x800) {
        *out++ = static_cast<char>(0xC0 | (cp >> 6));
    } else {
        *out++ = static_cast<char>(0xE0 | (cp >> 12));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    }
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    return out;
}

// The cell's bytes one by one, for the few cells that need more than a copy.
char* putSpelledCell(char* out, std::string_view cp437, bool quoted, bool formula) {
    if (quoted)
        *out++ = '"';
    if (formula)
        *out++ = '\'';
    for (const char c : cp437) {
        const auto byte = static_cast<unsigned char>(c);
        switch (BYTE_NEEDS[byte]) {
            case HIGH:
                out = putGlyph(out, byte);
                break;
            case CONTROL:
                *out++ = '?';
                break;
            case QUOTED:
                if (c == '"')
                    *out++ = '"';
                *out++ = c;
                break;
            default:
                *out++ = c;
                break;
        }
    }
    if (quoted)
        *out++ = '"';
    return out;
}

// Control bytes (CR and LF among them) are written as '?', so a comma and a
// quote are all that is left to quote.
char* putCell(char* out, std::string_view cp437) {
    unsigned needs = 0;
    for (const char c : cp437)
        needs |= BYTE_NEEDS[static_cast<unsigned char>(c)];
    const bool formula = beginsAsFormula(cp437);
    if (needs == 0 && !formula) {
        std::memcpy(out, cp437.data(), cp437.size());
        return out + cp437.size();
    }
    return putSpelledCell(out, cp437, (needs & QUOTED) != 0, formula);
}

char* putNumber(char* out, long value) {
    return std::to_chars(out, out + 24, value).ptr;
}

// Each byte three of UTF-8 at most (a quote only two), two quotes and a "'".
constexpr std::size_t longestCsvCell(std::size_t bytes) {
    return bytes * 3 + 3;
}

}  // namespace

void appendCsvCell(std::string& out, std::string_view cp437) {
    const std::size_t at = out.size();
    out.resize(at + longestCsvCell(cp437.size()));
    char* const end = putCell(out.data() + at, cp437);
    out.resize(static_cast<std::size_t>(end - out.data()));
}

char* writeReportRow(char* out, const ReportRow& row) {
    out = putCell(out, row.area);
    *out++ = ',';
    out = putNumber(out, static_cast<long>(row.number));
    *out++ = ',';
    out = putCell(out, row.action);
    *out++ = ',';
    out = putCell(out, row.field);
    *out++ = ',';
    out = putCell(out, row.sender);
    *out++ = ',';
    out = putCell(out, row.receiver);
    *out++ = ',';
    out = putCell(out, row.subject);
    *out++ = ',';
    out = putCell(out, row.newText);
    *out++ = ',';
    out = putNumber(out, row.ruleLine);
    *out++ = '\r';
    *out++ = '\n';
    return out;
}

std::size_t longestReportRow(const ReportRow& row) {
    return longestCsvCell(row.area.size()) + longestCsvCell(row.action.size()) +
           longestCsvCell(row.field.size()) + longestCsvCell(row.sender.size()) +
           longestCsvCell(row.receiver.size()) + longestCsvCell(row.subject.size()) +
           longestCsvCell(row.newText.size()) + 2 * 24 + 8 + 2;
}

void appendReportRow(std::string& out, const ReportRow& row) {
    const std::size_t at = out.size();
    out.resize(at + longestReportRow(row));
    char* const end = writeReportRow(out.data() + at, row);
    out.resize(static_cast<std::size_t>(end - out.data()));
}
