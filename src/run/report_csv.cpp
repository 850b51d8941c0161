#include "run/report_csv.h"

#include <algorithm>
#include <array>
#include <bit>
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

// Eight bytes at a time: whether any of them asks for more than a copy (a
// control byte, DEL, a high byte, a comma or a quote). Each test is exact
// for "some byte is so", which is all a copy needs to know.
constexpr uint64_t ONES = 0x0101010101010101ULL;
constexpr uint64_t HIGHS = 0x8080808080808080ULL;

constexpr uint64_t zeroBytes(uint64_t v) {
    return (v - ONES) & ~v & HIGHS;
}

// The bytes of word x that ask for more than a copy, each flagged in its
// high bit; exact for the lowest one flagged (above it a borrow may flag a
// byte that asks nothing).
constexpr uint64_t needyBytes(uint64_t x) {
    const uint64_t below20 = (x - 0x20 * ONES) & ~x & HIGHS;
    return (x & HIGHS) | below20 | zeroBytes(x ^ (0x7F * ONES)) | zeroBytes(x ^ (',' * ONES)) |
           zeroBytes(x ^ ('"' * ONES));
}

constexpr bool plainWord(uint64_t x) {
    return needyBytes(x) == 0;
}

uint64_t wordAt(const char* bytes) {
    uint64_t word = 0;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

void putWord(char* at, uint64_t word) {
    std::memcpy(at, &word, sizeof word);
}

// Copies a cell that needs nothing but a copy, and tells whether it was
// one: its bytes are looked at and copied eight at a time, the last word
// overlapping the one before it rather than reading past the cell (a
// short one byte by byte). What a cell that was no such one left at out is
// written over.
bool copiedPlain(char* out, std::string_view cp437) {
    const char* bytes = cp437.data();
    const std::size_t n = cp437.size();
    constexpr std::size_t WORD = sizeof(uint64_t);
    if (n < WORD) {
        unsigned needs = 0;
        for (std::size_t i = 0; i < n; ++i) {
            needs |= BYTE_NEEDS[static_cast<unsigned char>(bytes[i])];
            out[i] = bytes[i];
        }
        return needs == 0;
    }
    bool plain = true;
    std::size_t i = 0;
    for (; i + WORD <= n; i += WORD) {
        const uint64_t word = wordAt(bytes + i);
        plain = plain && plainWord(word);
        putWord(out + i, word);
    }
    if (i < n) {
        const uint64_t word = wordAt(bytes + n - WORD);
        plain = plain && plainWord(word);
        putWord(out + n - WORD, word);
    }
    return plain;
}

// Control bytes (CR and LF among them) are written as '?', so a comma and a
// quote are all that is left to quote.
char* putCell(char* out, std::string_view cp437) {
    const bool formula = beginsAsFormula(cp437);
    if (!formula && copiedPlain(out, cp437))
        return out + cp437.size();
    unsigned needs = 0;
    for (const char c : cp437)
        needs |= BYTE_NEEDS[static_cast<unsigned char>(c)];
    return putSpelledCell(out, cp437, (needs & QUOTED) != 0, formula);
}

char* putNumber(char* out, long value) {
    return std::to_chars(out, out + 24, value).ptr;
}

}  // namespace

char* writeCsvCell(char* out, std::string_view cp437) {
    return putCell(out, cp437);
}

char* writeFieldCell(char* out, const unsigned char* field) {
    const char* bytes = reinterpret_cast<const char*>(field);
    if constexpr (std::endian::native == std::endian::little) {
        // The four words copied whole; the cell is what lies before the
        // first NUL (and never byte 31). A byte that asks for more, or a
        // formula's first byte, sends the cell the long way.
        uint64_t needy = 0;
        std::size_t length = 31;
        for (std::size_t at = 0; at < 32; at += 8) {
            const uint64_t word = wordAt(bytes + at);
            putWord(out + at, word);
            uint64_t flagged = needyBytes(word);
            const uint64_t zeros = zeroBytes(word);
            if (at == 24)
                flagged &= ~(0xFFULL << 56);
            if (zeros != 0) {
                // Only the bytes below the first NUL.
                needy |= flagged & ((zeros & (0 - zeros)) - 1);
                length = std::min<std::size_t>(at + (std::countr_zero(zeros) >> 3), 31);
                break;
            }
            needy |= flagged;
        }
        const std::string_view cell(bytes, length);
        if (needy == 0 && !beginsAsFormula(cell))
            return out + length;
        return putCell(out, cell);
    } else {
        return putCell(out, std::string_view(bytes, strnlen(bytes, 31)));
    }
}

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

void appendReportRow(std::string& out, const ReportRow& row) {
    const std::size_t at = out.size();
    out.resize(at + longestReportRow(row));
    char* const end = writeReportRow(out.data() + at, row);
    out.resize(static_cast<std::size_t>(end - out.data()));
}
