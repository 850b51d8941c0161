// A reader for compiled terminfo entries, just enough to get kf1..kf3 and
// the line-drawing strings.
#include "platform/posix/terminfo.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>

#include "platform/posix/safe_open.h"

namespace platform {
namespace {

// Finds the compiled entry for $TERM, reads it into memory and picks single strings out of it by
// their fixed positions. Control runs from the two load functions through the directory search and
// the size-limited read to readStringSection, which checks the header's counts against the entry's
// length before stringCapability follows an offset. The parse functions can also be given bytes
// from elsewhere, as they touch neither files nor the environment.
constexpr int MAGIC_LEGACY = 0x011A;      // 16-bit numbers
constexpr int MAGIC_EXTENDED = 0x021E;    // 32-bit numbers
constexpr std::size_t HEADER_BYTES = 12;  // six little-endian shorts
constexpr std::size_t MAX_ENTRY_BYTES = 65536;

// Positions of the capabilities in the string section; fixed by the format.
constexpr int SMACS_INDEX = 25;
constexpr int RMACS_INDEX = 38;
// kf10 sits at 67, between kf1 and kf2, so the positions do not simply count up with the key
// number.
constexpr int KF1_INDEX = 66;
constexpr int KF2_INDEX = 68;
constexpr int KF3_INDEX = 69;
constexpr int ACSC_INDEX = 146;
constexpr int ENACS_INDEX = 155;

// The caller makes sure that at + 1 is inside the span. The sign matters: bytes FF FF give -1,
// which marks an absent string, and FE FF give -2, a cancelled one.
int readShort(std::span<const uint8_t> bytes, std::size_t at) {
    const auto value = static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
    return static_cast<int16_t>(value);
}

// The string at `index` of the string section, empty when absent, cancelled
// or not properly inside the table.
std::string stringCapability(std::span<const uint8_t> offsets, int count,
                             std::span<const uint8_t> table, int index) {
    // An entry may stop before the later capabilities: with 100 strings the last position is 99,
    // so acsc at 146 comes back empty.
    if (index >= count)
        return {};
    const int offset = readShort(offsets, static_cast<std::size_t>(index) * 2);
    if (offset < 0 || static_cast<std::size_t>(offset) >= table.size())
        return {};
    std::string value;
    for (std::size_t i = static_cast<std::size_t>(offset); i < table.size(); ++i) {
        if (table[i] == 0)
            return value;
        value.push_back(static_cast<char>(table[i]));
    }
    return {};  // no terminating NUL: not trusted
}

// Keeps the name a single path component below the search directory. The name must also not be
// empty because findTerminfoFile uses its first character.
bool isSafeTermName(const std::string& name) {
    if (name.empty() || name.size() > 128 || name[0] == '.')
        return false;
    return name.find('/') == std::string::npos;
}

bool isReadableFile(const std::string& path) {
    return access(path.c_str(), R_OK) == 0;
}

std::optional<std::vector<uint8_t>> readSmallFile(const std::string& path) {
    // A FIFO or device planted at the entry's name must not hold up the start.
    const int fd = detail::openRegular(path, O_RDONLY);
    if (fd < 0)
        return std::nullopt;
    std::vector<uint8_t> data;
    std::array<uint8_t, 4096> chunk{};
    bool ok = true;
    for (;;) {
        const ssize_t n = read(fd, chunk.data(), chunk.size());
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        data.insert(data.end(), chunk.begin(), chunk.begin() + n);
        // Checked after the append, so data may briefly exceed the limit by up to one chunk.
        // Exactly 65536 bytes still pass.
        if (data.size() > MAX_ENTRY_BYTES) {
            ok = false;
            break;
        }
    }
    // The loop leaves by break, not return, so that the descriptor is closed after a failure too.
    close(fd);
    if (!ok)
        return std::nullopt;
    return data;
}

// The string section of an entry: the offsets and the table they point into.
struct StringSection {
    // Both spans view the caller's entry bytes, which must outlive this object; at() returns a
    // copy.
    std::span<const uint8_t> offsets;
    int count = 0;
    std::span<const uint8_t> table;

    std::string at(int index) const { return stringCapability(offsets, count, table, index); }
};

std::optional<StringSection> readStringSection(std::span<const uint8_t> entry) {
    if (entry.size() < HEADER_BYTES)
        return std::nullopt;
    const int magic = readShort(entry, 0);
    if (magic != MAGIC_LEGACY && magic != MAGIC_EXTENDED)
        return std::nullopt;
    const int namesBytes = readShort(entry, 2);
    const int boolCount = readShort(entry, 4);
    const int numCount = readShort(entry, 6);
    const int strCount = readShort(entry, 8);
    const int tableBytes = readShort(entry, 10);
    // A negative count would turn into a huge size once converted to size_t, so it is refused
    // before the sums below.
    if (namesBytes < 0 || boolCount < 0 || numCount < 0 || strCount < 0 || tableBytes < 0) {
        return std::nullopt;
    }
    // With 20 name bytes and 37 booleans this gives 12 + 20 + 37 = 69, padded to 70. Then 15
    // legacy numbers take 30 bytes, so the offsets start at 100, and 10 strings put the table at
    // 120.
    std::size_t at = HEADER_BYTES + static_cast<std::size_t>(namesBytes) + boolCount;
    if (at % 2 != 0)
        ++at;  // numbers start on an even byte
    at += static_cast<std::size_t>(numCount) * (magic == MAGIC_EXTENDED ? 4 : 2);
    const std::size_t offsetsAt = at;
    at += static_cast<std::size_t>(strCount) * 2;
    const std::size_t tableAt = at;
    // The table comes last, so this one test covers the offsets before it as well. Bytes after the
    // table are allowed and ignored.
    if (tableAt + static_cast<std::size_t>(tableBytes) > entry.size())
        return std::nullopt;
    return StringSection{entry.subspan(offsetsAt, static_cast<std::size_t>(strCount) * 2), strCount,
                         entry.subspan(tableAt, static_cast<std::size_t>(tableBytes))};
}

}  // namespace

std::optional<FunctionKeyStrings> parseTerminfoEntry(std::span<const uint8_t> entry) {
    const auto strings = readStringSection(entry);
    if (!strings)
        return std::nullopt;
    return FunctionKeyStrings{strings->at(KF1_INDEX), strings->at(KF2_INDEX),
                              strings->at(KF3_INDEX)};
}

std::optional<LineDrawingStrings> parseLineDrawingStrings(std::span<const uint8_t> entry) {
    const auto strings = readStringSection(entry);
    if (!strings)
        return std::nullopt;
    return LineDrawingStrings{strings->at(ACSC_INDEX), strings->at(SMACS_INDEX),
                              strings->at(RMACS_INDEX), strings->at(ENACS_INDEX)};
}

std::vector<std::string> terminfoSearchDirs() {
    std::vector<std::string> dirs;
    if (const char* t = std::getenv("TERMINFO"); t != nullptr && *t != '\0')
        dirs.emplace_back(t);
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        dirs.push_back(std::string(home) + "/.terminfo");
    }
    if (const char* list = std::getenv("TERMINFO_DIRS"); list != nullptr) {
        std::string item;
        // The closing NUL is handled like a colon so that the last item is stored too. Empty items
        // are dropped: "a::b" gives a and b.
        for (const char* p = list;; ++p) {
            if (*p == ':' || *p == '\0') {
                if (!item.empty())
                    dirs.push_back(item);
                item.clear();
                if (*p == '\0')
                    break;
            } else {
                item.push_back(*p);
            }
        }
    }
    for (const char* d : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"}) {
        dirs.emplace_back(d);
    }
    return dirs;
}

std::optional<std::string> findTerminfoFile(const std::string& termName,
                                            const std::vector<std::string>& dirs) {
    if (!isSafeTermName(termName))
        return std::nullopt;
    char hex[8];
    // The cast to uint8_t keeps a first character above 127 at two digits where char is signed.
    // For "xterm" the subdirectories tried are x, then 78.
    std::snprintf(hex, sizeof hex, "%02x",
                  static_cast<unsigned>(static_cast<uint8_t>(termName[0])));
    // The first readable file wins. If it then proves malformed, the later directories are not
    // tried.
    for (const std::string& dir : dirs) {
        const std::string byLetter = dir + "/" + termName[0] + "/" + termName;
        if (isReadableFile(byLetter))
            return byLetter;
        const std::string byHex = dir + "/" + hex + "/" + termName;
        if (isReadableFile(byHex))
            return byHex;
    }
    return std::nullopt;
}

namespace {

// The compiled entry of $TERM; nothing on any failure.
std::optional<std::vector<uint8_t>> readEntryOfTerm() {
    const char* term = std::getenv("TERM");
    if (term == nullptr)
        return std::nullopt;
    const auto path = findTerminfoFile(term, terminfoSearchDirs());
    if (!path)
        return std::nullopt;
    return readSmallFile(*path);
}

}  // namespace

FunctionKeyStrings loadFunctionKeyStrings() {
    const auto data = readEntryOfTerm();
    if (!data)
        return {};
    return parseTerminfoEntry(*data).value_or(FunctionKeyStrings{});
}

// No value means there was no usable entry, while empty strings inside a value mean that the entry
// lacks those capabilities. loadFunctionKeyStrings gives empty strings in both cases.
std::optional<LineDrawingStrings> loadLineDrawingStrings() {
    const auto data = readEntryOfTerm();
    if (!data)
        return std::nullopt;
    return parseLineDrawingStrings(*data);
}

}  // namespace platform
