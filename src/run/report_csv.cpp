#include "run/report_csv.h"

#include <array>
#include <charconv>

#include "platform/cp437.h"

namespace {

bool isControl(unsigned char byte) {
    return byte < 0x20 || byte == 0x7F;
}

bool needsQuotes(std::string_view cp437) {
    for (const char c : cp437) {
        // Control bytes (CR and LF among them) are written as '?', so only
        // these are left to quote.
        if (c == ',' || c == '"')
            return true;
    }
    return false;
}

bool beginsAsFormula(std::string_view cp437) {
    if (cp437.empty())
        return false;
    const char first = cp437.front();
    return first == '=' || first == '+' || first == '-' || first == '@';
}

void appendNumber(std::string& out, long value) {
    std::array<char, 24> digits{};
    const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    out.append(digits.data(), result.ptr);
}

}  // namespace

void appendCsvCell(std::string& out, std::string_view cp437) {
    const bool quoted = needsQuotes(cp437);
    if (quoted)
        out.push_back('"');
    if (beginsAsFormula(cp437))
        out.push_back('\'');
    for (const char c : cp437) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80)
            platform::appendCp437Glyph(out, byte);
        else if (isControl(byte))
            out.push_back('?');
        else if (c == '"')
            out.append("\"\"");
        else
            out.push_back(c);
    }
    if (quoted)
        out.push_back('"');
}

void appendReportRow(std::string& out, const ReportRow& row) {
    appendCsvCell(out, row.area);
    out.push_back(',');
    appendNumber(out, static_cast<long>(row.number));
    out.push_back(',');
    appendCsvCell(out, row.action);
    out.push_back(',');
    appendCsvCell(out, row.field);
    out.push_back(',');
    appendCsvCell(out, row.sender);
    out.push_back(',');
    appendCsvCell(out, row.receiver);
    out.push_back(',');
    appendCsvCell(out, row.subject);
    out.push_back(',');
    appendCsvCell(out, row.newText);
    out.push_back(',');
    appendNumber(out, row.ruleLine);
    out.append("\r\n");
}
