// A strict reader of CSV as RFC 4180 has it, for tests that read back what
// the program wrote: records end in CR LF (the last one too), a field is
// either bare (no comma, quote, CR or LF in it) or quoted, with "" for a
// quote inside. Anything else is no CSV and gives nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

using CsvRecord = std::vector<std::string>;

inline std::optional<std::vector<CsvRecord>> readCsv(std::string_view text) {
    std::vector<CsvRecord> records;
    std::size_t at = 0;
    while (at < text.size()) {
        CsvRecord record;
        for (;;) {
            std::string field;
            if (at < text.size() && text[at] == '"') {
                ++at;
                for (;;) {
                    if (at >= text.size())
                        return std::nullopt;  // an unended quoted field
                    if (text[at] == '"') {
                        if (at + 1 < text.size() && text[at + 1] == '"') {
                            field.push_back('"');
                            at += 2;
                            continue;
                        }
                        ++at;
                        break;
                    }
                    field.push_back(text[at++]);
                }
            } else {
                while (at < text.size() && text[at] != ',' && text[at] != '\r') {
                    if (text[at] == '"' || text[at] == '\n')
                        return std::nullopt;  // a quote or bare LF in a bare field
                    field.push_back(text[at++]);
                }
            }
            record.push_back(std::move(field));
            if (at < text.size() && text[at] == ',') {
                ++at;
                continue;
            }
            if (text.substr(at, 2) != "\r\n")
                return std::nullopt;  // a record not ended by CR LF
            at += 2;
            break;
        }
        records.push_back(std::move(record));
    }
    return records;
}

}  // namespace testsupport
