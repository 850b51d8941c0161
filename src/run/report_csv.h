// The report's rows as CSV (RFC 4180): UTF-8, CR LF line ends, a cell quoted
// when it holds a comma, a quote or a line end. The texts come from remote
// callers in code page 437; each control byte and DEL becomes '?', as on
// stderr and in the log, and a cell that begins as a spreadsheet formula
// would ('=', '+', '-', '@') gets a leading "'", so that opening the report
// never runs what a caller wrote into a subject.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Appends one cell of code page 437 bytes.
void appendCsvCell(std::string& out, std::string_view cp437);

// One row of the report: the area's DOS path, the message's number, what was
// done ("delete", "mark", "change"), the field changed ("sender",
// "receiver", "subject"; "" for the other actions), the three fields as they
// were, the new text ("" but for a change) and the rule's line in the rule
// file.
struct ReportRow {
    std::string_view area;
    unsigned number = 0;
    std::string_view action;
    std::string_view field;
    std::string_view sender;
    std::string_view receiver;
    std::string_view subject;
    std::string_view newText;
    int ruleLine = 0;
};

// The header row, its CR LF included.
inline constexpr std::string_view REPORT_CSV_HEADER =
    "area,number,action,field,sender,receiver,subject,new_text,rule\r\n";

// Appends the row, its CR LF included.
void appendReportRow(std::string& out, const ReportRow& row);

// The most bytes a cell of so many bytes can take: each byte three of UTF-8
// at most (a quote only two), two quotes and a "'".
constexpr std::size_t longestCsvCell(std::size_t bytes) {
    return bytes * 3 + 3;
}

// The most bytes the row can take: its cells, two numbers, the commas and
// the line end.
constexpr std::size_t longestReportRow(const ReportRow& row) {
    return longestCsvCell(row.area.size() + row.action.size() + row.field.size() +
                          row.sender.size() + row.receiver.size() + row.subject.size() +
                          row.newText.size()) +
           6 * 3 + 2 * 24 + 8 + 2;
}
// Writes one cell at out, which must have room for longestCsvCell(size)
// bytes; returns its end.
char* writeCsvCell(char* out, std::string_view cp437);

// A header record's text field, its bytes up to its NUL (31 at most), as
// its cell: the same bytes as writeCsvCell gives, found and copied a word at
// a time. 32 bytes must be readable at field, and out must have room for
// FIELD_CELL_ROOM bytes (it writes whole words past the cell's end).
inline constexpr std::size_t FIELD_CELL_ROOM = longestCsvCell(31) + 32;
char* writeFieldCell(char* out, const unsigned char* field);

// Writes the row, its CR LF included, at out, which must have room for
// longestReportRow(row) bytes; returns the end of what it wrote. For the
// report's buffer, where a row costs a copy and no more.
char* writeReportRow(char* out, const ReportRow& row);
