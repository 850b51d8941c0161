// The report's cells and rows as CSV: quoting, code page 437 as UTF-8,
// control bytes as '?', the formula guard, and a row read back as RFC 4180
// reads it.
#include "run/report_csv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <ostream>
#include <string>

#include "support/csv_reader.h"

namespace {

struct CellCase {
    const char* name;
    std::string cp437;
    std::string written;  // as the file holds it
    std::string read;     // as a CSV reader gives it back
};

void PrintTo(const CellCase& c, std::ostream* os) {
    *os << c.name;
}

class CsvCellTest : public ::testing::TestWithParam<CellCase> {};

TEST_P(CsvCellTest, WrittenAndReadBack) {
    std::string out;
    appendCsvCell(out, GetParam().cp437);
    EXPECT_EQ(out, GetParam().written);
    const auto records = testsupport::readCsv(out + "\r\n");
    ASSERT_TRUE(records.has_value()) << out;
    ASSERT_EQ(records->size(), 1u);
    EXPECT_EQ(records->front(), testsupport::CsvRecord{GetParam().read});
}

// A header's field: the text, its NUL and, past it, bytes that would each
// ask for more (a control byte, a comma, a high byte) had they been part of
// it. The cell is the same as the text's own.
std::array<unsigned char, 32> headerField(std::string_view text) {
    std::array<unsigned char, 32> field{};
    field.fill(',');
    for (std::size_t i = 0; i + 1 < field.size(); i += 2)
        field[i] = i % 4 == 0 ? 0x01 : 0x82;
    std::memcpy(field.data(), text.data(), std::min<std::size_t>(text.size(), 32));
    if (text.size() < 32)
        field[text.size()] = '\0';
    return field;
}

std::string fieldCell(const std::array<unsigned char, 32>& field) {
    std::string out(FIELD_CELL_ROOM, '\0');
    out.resize(static_cast<std::size_t>(writeFieldCell(out.data(), field.data()) - out.data()));
    return out;
}

TEST_P(CsvCellTest, AsAHeaderFieldTheSame) {
    const std::string& text = GetParam().cp437;
    if (text.size() > 31 || text.find('\0') != std::string::npos)
        GTEST_SKIP() << "no header field holds this text";
    EXPECT_EQ(fieldCell(headerField(text)), GetParam().written);
}

// The NUL in every place of the field, with a byte that asks for more just
// before it and just after it: only the one before counts. Without a NUL,
// 31 bytes and never the 32nd.
TEST(CsvFieldCellTest, EndsAtItsNulInEveryPlace) {
    for (std::size_t length = 0; length <= 31; ++length) {
        for (const char needy : {',', '\x07', '\x9A', '"'}) {
            std::string text(length, 'a');
            if (length > 0)
                text[length - 1] = needy;
            auto field = headerField(text);
            if (length + 1 < field.size())
                field[length + 1] = static_cast<unsigned char>(needy);
            std::string expected;
            appendCsvCell(expected, text);
            EXPECT_EQ(fieldCell(field), expected) << "length " << length;
        }
    }
    std::array<unsigned char, 32> full{};
    full.fill('b');
    full[31] = ',';
    EXPECT_EQ(fieldCell(full), std::string(31, 'b'));
}

INSTANTIATE_TEST_SUITE_P(
    Cells, CsvCellTest,
    ::testing::Values(CellCase{"Plain", "John Smith", "John Smith", "John Smith"},
                      CellCase{"Empty", "", "", ""},
                      CellCase{"Comma", "bike, cheap", "\"bike, cheap\"", "bike, cheap"},
                      CellCase{"Quote", "the \"best\"", "\"the \"\"best\"\"\"", "the \"best\""},
                      CellCase{"Cp437Letter", "caf\x82", "caf\xC3\xA9", "caf\xC3\xA9"},
                      CellCase{"Cp437BoxAndNoBreakSpace", "\xC9\xFF", "\xE2\x95\x94\xC2\xA0",
                               "\xE2\x95\x94\xC2\xA0"},
                      CellCase{"ControlBytes",
                               "a\x07"
                               "b\x1B[2Jc\x7F",
                               "a?b?[2Jc?", "a?b?[2Jc?"},
                      CellCase{"LineEndsAreNoLineEnds", "one\r\ntwo", "one??two", "one??two"},
                      CellCase{"FormulaEquals", "=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\"",
                               "'=HYPERLINK(\"x\")"},
                      CellCase{"FormulaPlus", "+1", "'+1", "'+1"},
                      CellCase{"FormulaMinus", "-2+3", "'-2+3", "'-2+3"},
                      CellCase{"FormulaAt", "@SUM(A1)", "'@SUM(A1)", "'@SUM(A1)"},
                      CellCase{"FormulaWithComma", "=1,2", "\"'=1,2\"", "'=1,2"},
                      CellCase{"SignInsideIsKept", "a=b-c", "a=b-c", "a=b-c"},
                      // Bytes are looked at in words of eight: a byte to quote, show or
                      // convert is found in each place of a long cell.
                      CellCase{"CommaInTheLastWord", "abcdefgh,", "\"abcdefgh,\"", "abcdefgh,"},
                      CellCase{"QuoteEndingTwoWords", "abcdefghijklmno\"",
                               "\"abcdefghijklmno\"\"\"", "abcdefghijklmno\""},
                      CellCase{"ControlAfterTwoWords", "abcdefghijklmnop\x01", "abcdefghijklmnop?",
                               "abcdefghijklmnop?"},
                      CellCase{"HighByteInALongCell",
                               "Topic number 12 \x81"
                               "ber",
                               "Topic number 12 \xC3\xBC"
                               "ber",
                               "Topic number 12 \xC3\xBC"
                               "ber"},
                      CellCase{"DelInTheFirstWord",
                               "ab\x7F"
                               "defghijk",
                               "ab?defghijk", "ab?defghijk"},
                      // A control byte first is '?' in the file, so no formula can start.
                      CellCase{"TabBeforeEquals", "\t=1", "?=1", "?=1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CsvRowTest, EveryColumnInItsPlaceReadBack) {
    ReportRow row;
    row.area = "C:\\BBS\\FOR,SALE\\";
    row.number = 65535;
    row.action = "change";
    row.field = "subject";
    row.sender = "J\x94rg";
    row.receiver = "All";
    row.subject = "sale \"now\"";
    row.newText = "=gone";
    row.ruleLine = 12;
    std::string out(REPORT_CSV_HEADER);
    appendReportRow(out, row);
    const auto records = testsupport::readCsv(out);
    ASSERT_TRUE(records.has_value()) << out;
    ASSERT_EQ(records->size(), 2u);
    EXPECT_EQ((*records)[0], (testsupport::CsvRecord{"area", "number", "action", "field", "sender",
                                                     "receiver", "subject", "new_text", "rule"}));
    EXPECT_EQ((*records)[1],
              (testsupport::CsvRecord{"C:\\BBS\\FOR,SALE\\", "65535", "change", "subject",
                                      "J\xC3\xB6rg", "All", "sale \"now\"", "'=gone", "12"}));
}

}  // namespace
