#include "msgbase/journal_format.h"

#include <cstring>
#include <type_traits>

namespace journal {

namespace {

constexpr char MAGIC[8] = {'C', 'W', 'J', 'O', 'U', 'R', 'N', 0x1A};
// The frame around a payload: u32 length and u8 type before it, u32 CRC after.
constexpr std::size_t FRAME_BEFORE = 5;
constexpr std::size_t FRAME_AFTER = 4;

// Slicing by eight: table k gives the CRC of a byte followed by k zero
// bytes, so that eight bytes are folded in at once with eight lookups. A
// journal's CRCs cover every byte a run cuts from its texts, and a byte at
// a time was the most of the run's own work.
using CrcTables = std::array<std::array<uint32_t, 256>, 8>;
constexpr CrcTables makeCrcTables() {
    CrcTables tables{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        tables[0][n] = c;
    }
    for (std::size_t k = 1; k < tables.size(); ++k) {
        for (uint32_t n = 0; n < 256; ++n)
            tables[k][n] = tables[0][tables[k - 1][n] & 0xFF] ^ (tables[k - 1][n] >> 8);
    }
    return tables;
}
constexpr CrcTables CRC_TABLES = makeCrcTables();

uint32_t loadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void putU8(std::string& out, uint8_t v) {
    out.push_back(static_cast<char>(v));
}
void putU16(std::string& out, uint16_t v) {
    putU8(out, static_cast<uint8_t>(v));
    putU8(out, static_cast<uint8_t>(v >> 8));
}
void putU32(std::string& out, uint32_t v) {
    putU16(out, static_cast<uint16_t>(v));
    putU16(out, static_cast<uint16_t>(v >> 16));
}
void putI64(std::string& out, int64_t v) {
    const auto u = static_cast<uint64_t>(v);
    putU32(out, static_cast<uint32_t>(u));
    putU32(out, static_cast<uint32_t>(u >> 32));
}
// A text longer than a str holds is cut to what it holds: only names and
// paths go into strs, and none is near 64 KiB.
void putStr(std::string& out, std::string_view s) {
    const std::size_t n = s.size() > 0xFFFF ? 0xFFFF : s.size();
    putU16(out, static_cast<uint16_t>(n));
    out.append(s.data(), n);
}
void putBlob(std::string& out, std::string_view s) {
    putU32(out, static_cast<uint32_t>(s.size()));
    out.append(s);
}
void putMeta(std::string& out, const FileMetaEntry& m) {
    putU32(out, m.uid);
    putU32(out, m.gid);
    putU32(out, m.mode);
    putU32(out, m.attributes);
    const std::size_t count = m.xattrs.size() > 0xFFFF ? 0xFFFF : m.xattrs.size();
    putU16(out, static_cast<uint16_t>(count));
    for (std::size_t i = 0; i < count; ++i) {
        putStr(out, m.xattrs[i].first);
        putBlob(out, m.xattrs[i].second);
    }
}

void encode(const RunStart& e, std::string& out) {
    putU32(out, e.run);
    putI64(out, e.startSeconds);
    putStr(out, e.ruleFile);
    putStr(out, e.bbsRoot);
    putU8(out, e.markBagged ? 1 : 0);
}
void encode(const Area& e, std::string& out) {
    putU32(out, e.id);
    putStr(out, e.path);
}
void encode(const HeaderNotMade& e, std::string& out) {
    putU32(out, e.area);
    putI64(out, e.offset);
}
void encode(const TextFile& e, std::string& out) {
    putU32(out, e.area);
    putU16(out, e.file);
    putMeta(out, e.meta);
}
void encode(const TextBlock& e, std::string& out) {
    putU32(out, e.area);
    putU16(out, e.file);
    putU8(out, e.slot);
    putI64(out, e.offset);
    putBlob(out, e.bytes);
}
void encode(const TextCut& e, std::string& out) {
    putU32(out, e.area);
    putU16(out, e.file);
    putU8(out, e.removed ? 1 : 0);
    putI64(out, e.lengthBefore);
    putU32(out, e.crcBefore);
    putI64(out, e.lengthAfter);
    putU32(out, e.crcAfter);
}
void encode(const TextAbandoned& e, std::string& out) {
    putU32(out, e.area);
    putU16(out, e.file);
}
void encode(const RunEnd& e, std::string& out) {
    putU32(out, e.deleted);
    putU32(out, e.marked);
    putU32(out, e.changed);
    putU32(out, static_cast<uint32_t>(e.exitCode));
}
void encode(const UndoStart& e, std::string& out) {
    putI64(out, e.startSeconds);
}
void encode(const UndoEnd& e, std::string& out) {
    putU8(out, e.complete ? 1 : 0);
    putU32(out, e.headers);
    putU32(out, e.texts);
    putU32(out, e.left);
}
void encode(const Recut& e, std::string& out) {
    putU32(out, e.area);
    putU16(out, e.file);
}

// The type byte of each alternative: its place in Entry plus one.
template <typename T, std::size_t I = 0>
constexpr uint8_t typeOf() {
    if constexpr (std::is_same_v<T, std::variant_alternative_t<I, Entry>>)
        return static_cast<uint8_t>(I + 1);
    else
        return typeOf<T, I + 1>();
}

// Reads a payload field by field; any field that runs past the payload's
// end leaves ok false.
class Payload {
  public:
    explicit Payload(std::string_view bytes) : bytes_(bytes) {}
    bool ok() const { return ok_; }

    uint8_t u8() {
        const char* p = take(1);
        return p ? static_cast<uint8_t>(p[0]) : 0;
    }
    uint16_t u16() {
        const uint16_t lo = u8();
        return static_cast<uint16_t>(lo | (static_cast<uint16_t>(u8()) << 8));
    }
    uint32_t u32() {
        const uint32_t lo = u16();
        return lo | (static_cast<uint32_t>(u16()) << 16);
    }
    int64_t i64() {
        const uint64_t lo = u32();
        return static_cast<int64_t>(lo | (static_cast<uint64_t>(u32()) << 32));
    }
    std::string bytes(std::size_t n) {
        const char* p = take(n);
        return p ? std::string(p, n) : std::string();
    }
    std::string str() { return bytes(u16()); }
    std::string blob() { return bytes(u32()); }
    Record record() {
        Record r{};
        if (const char* p = take(r.size()))
            std::memcpy(r.data(), p, r.size());
        return r;
    }
    // The after-image from its before-image and the runs that differ; runs
    // out of order, empty or past the record's end were never written by
    // this program and leave ok false.
    Record recordChange(const Record& before) {
        Record after = before;
        const uint8_t runs = u8();
        std::size_t end = 0;
        for (uint8_t r = 0; r < runs && ok_; ++r) {
            const std::size_t start = u8();
            const std::size_t length = u8();
            if (start < end || length == 0 || start + length > RECORD_BYTES) {
                ok_ = false;
                break;
            }
            if (const char* p = take(length))
                std::memcpy(after.data() + start, p, length);
            end = start + length;
        }
        return after;
    }
    FileMetaEntry meta() {
        FileMetaEntry m;
        m.uid = u32();
        m.gid = u32();
        m.mode = u32();
        m.attributes = u32();
        const uint16_t count = u16();
        for (uint16_t i = 0; i < count && ok_; ++i) {
            std::string name = str();
            std::string value = blob();
            m.xattrs.emplace_back(std::move(name), std::move(value));
        }
        return m;
    }

  private:
    const char* take(std::size_t n) {
        if (!ok_ || bytes_.size() - at_ < n) {
            ok_ = false;
            return nullptr;
        }
        const char* p = bytes_.data() + at_;
        at_ += n;
        return p;
    }

    std::string_view bytes_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

// Bytes a later version adds at the end of a known payload are passed over,
// as unknown types are.
std::optional<Entry> decode(uint8_t type, std::string_view bytes) {
    Payload p(bytes);
    Entry entry;
    switch (type) {
        case typeOf<RunStart>(): {
            RunStart e;
            e.run = p.u32();
            e.startSeconds = p.i64();
            e.ruleFile = p.str();
            e.bbsRoot = p.str();
            e.markBagged = (p.u8() & 1) != 0;
            entry = std::move(e);
            break;
        }
        case typeOf<Area>(): {
            Area e;
            e.id = p.u32();
            e.path = p.str();
            entry = std::move(e);
            break;
        }
        case typeOf<HeaderChange>(): {
            HeaderChange e;
            e.area = p.u32();
            e.offset = p.i64();
            e.number = p.u16();
            e.before = p.record();
            e.after = p.recordChange(e.before);
            entry = e;
            break;
        }
        case typeOf<HeaderNotMade>(): {
            HeaderNotMade e;
            e.area = p.u32();
            e.offset = p.i64();
            entry = e;
            break;
        }
        case typeOf<TextFile>(): {
            TextFile e;
            e.area = p.u32();
            e.file = p.u16();
            e.meta = p.meta();
            entry = std::move(e);
            break;
        }
        case typeOf<TextBlock>(): {
            TextBlock e;
            e.area = p.u32();
            e.file = p.u16();
            e.slot = p.u8();
            e.offset = p.i64();
            e.bytes = p.blob();
            entry = std::move(e);
            break;
        }
        case typeOf<TextCut>(): {
            TextCut e;
            e.area = p.u32();
            e.file = p.u16();
            e.removed = (p.u8() & 1) != 0;
            e.lengthBefore = p.i64();
            e.crcBefore = p.u32();
            e.lengthAfter = p.i64();
            e.crcAfter = p.u32();
            entry = e;
            break;
        }
        case typeOf<TextAbandoned>(): {
            TextAbandoned e;
            e.area = p.u32();
            e.file = p.u16();
            entry = e;
            break;
        }
        case typeOf<RunEnd>(): {
            RunEnd e;
            e.deleted = p.u32();
            e.marked = p.u32();
            e.changed = p.u32();
            e.exitCode = static_cast<int32_t>(p.u32());
            entry = e;
            break;
        }
        case typeOf<UndoStart>(): {
            UndoStart e;
            e.startSeconds = p.i64();
            entry = e;
            break;
        }
        case typeOf<UndoEnd>(): {
            UndoEnd e;
            e.complete = (p.u8() & 1) != 0;
            e.headers = p.u32();
            e.texts = p.u32();
            e.left = p.u32();
            entry = e;
            break;
        }
        case typeOf<Recut>(): {
            Recut e;
            e.area = p.u32();
            e.file = p.u16();
            entry = e;
            break;
        }
        default:
            return std::nullopt;
    }
    if (!p.ok())
        return std::nullopt;
    return entry;
}

uint32_t readU32(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return static_cast<uint32_t>(u[0]) | (static_cast<uint32_t>(u[1]) << 8) |
           (static_cast<uint32_t>(u[2]) << 16) | (static_cast<uint32_t>(u[3]) << 24);
}

}  // namespace

uint32_t crc32(std::span<const uint8_t> bytes, uint32_t crc) {
    const auto& t = CRC_TABLES;
    const uint8_t* p = bytes.data();
    std::size_t n = bytes.size();
    crc = ~crc;
    for (; n >= 8; n -= 8, p += 8) {
        const uint32_t lo = loadU32(p) ^ crc;
        const uint32_t hi = loadU32(p + 4);
        crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
              t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
    }
    for (; n > 0; --n, ++p)
        crc = t[0][(crc ^ *p) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

std::string fileHeader() {
    std::string out(MAGIC, sizeof MAGIC);
    putU16(out, FORMAT_VERSION);
    putU16(out, 0);
    return out;
}

bool isFileHeader(std::string_view bytes) {
    if (bytes.size() < HEADER_BYTES || std::memcmp(bytes.data(), MAGIC, sizeof MAGIC) != 0)
        return false;
    const auto* u = reinterpret_cast<const unsigned char*>(bytes.data());
    const uint16_t version = static_cast<uint16_t>(u[8] | (u[9] << 8));
    return version >= 1 && version <= FORMAT_VERSION;
}

namespace {

// Little-endian stores into a buffer known to hold them.
char* storeU16(char* p, uint16_t v) {
    p[0] = static_cast<char>(v);
    p[1] = static_cast<char>(v >> 8);
    return p + 2;
}
char* storeU32(char* p, uint32_t v) {
    return storeU16(storeU16(p, static_cast<uint16_t>(v)), static_cast<uint16_t>(v >> 16));
}
char* storeI64(char* p, int64_t v) {
    const auto u = static_cast<uint64_t>(v);
    return storeU32(storeU32(p, static_cast<uint32_t>(u)), static_cast<uint32_t>(u >> 32));
}

// The most a HeaderChange's frame takes: its fields, the record before, and
// the runs of the record after, of which there are at most one for every
// four bytes (a run ends only after three unchanged bytes), each with its
// start and length.
constexpr std::size_t MOST_RUNS = RECORD_BYTES / 4 + 1;
constexpr std::size_t HEADER_CHANGE_MOST =
    FRAME_BEFORE + 4 + 8 + 2 + RECORD_BYTES + 1 + 2 * MOST_RUNS + RECORD_BYTES + FRAME_AFTER;

}  // namespace

// The scan journals a HeaderChange for every record it writes: framed here
// in a buffer of its own and appended once, not a byte at a time.
// The after-image as its differences from the before-image: a u8 count of
// runs, then per run u8 start, u8 length and the bytes. A run ends only where
// at least three bytes in a row are unchanged, as a shorter gap costs less
// written as part of the run than as the two bytes of a new one. So a
// change of one field costs a few bytes, not 128, and a record changed
// everywhere 131 (one run).
void appendHeaderChange(const HeaderChange& e, std::string& out) {
    std::array<char, HEADER_CHANGE_MOST> frame;
    char* p = frame.data() + 4;
    *p++ = static_cast<char>(typeOf<HeaderChange>());
    p = storeU32(p, e.area);
    p = storeI64(p, e.offset);
    p = storeU16(p, e.number);
    std::memcpy(p, e.before.data(), RECORD_BYTES);
    p += RECORD_BYTES;
    char* runs = p++;
    uint8_t count = 0;
    const Record& before = e.before;
    const Record& after = e.after;
    std::size_t i = 0;
    while (i < RECORD_BYTES) {
        if (before[i] == after[i]) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        std::size_t end = i + 1;
        for (;;) {
            std::size_t next = end;
            while (next < RECORD_BYTES && next < end + 3 && before[next] == after[next])
                ++next;
            if (next == RECORD_BYTES || next == end + 3)
                break;
            end = next + 1;
        }
        *p++ = static_cast<char>(start);
        *p++ = static_cast<char>(end - start);
        std::memcpy(p, after.data() + start, end - start);
        p += end - start;
        ++count;
        i = end;
    }
    *runs = static_cast<char>(count);
    const auto payload = static_cast<std::size_t>(p - frame.data()) - FRAME_BEFORE;
    storeU32(frame.data(), static_cast<uint32_t>(payload));
    p = storeU32(p, crc32(std::span<const uint8_t>(
                        reinterpret_cast<const uint8_t*>(frame.data() + 4), payload + 1)));
    out.append(frame.data(), static_cast<std::size_t>(p - frame.data()));
}

namespace {

template <typename T>
void appendFramed(const T& e, std::string& out) {
    const std::size_t start = out.size();
    putU32(out, 0);  // the length, filled in below
    putU8(out, typeOf<T>());
    encode(e, out);
    const std::size_t payload = out.size() - start - FRAME_BEFORE;
    const auto length = static_cast<uint32_t>(payload);
    for (int i = 0; i < 4; ++i)
        out[start + i] = static_cast<char>(length >> (8 * i));
    putU32(out, crc32(std::string_view(out).substr(start + 4, payload + 1)));
}

}  // namespace

void appendEntry(const Entry& entry, std::string& out) {
    std::visit(
        [&out](const auto& e) {
            if constexpr (std::is_same_v<std::decay_t<decltype(e)>, HeaderChange>)
                appendHeaderChange(e, out);
            else
                appendFramed(e, out);
        },
        entry);
}

void EntryReader::feed(std::string_view bytes) {
    if (ended_)
        return;
    // What next() took is let go, so that the buffer holds at most one
    // entry and the piece being fed.
    if (at_ > 0) {
        buffer_.erase(0, at_);
        at_ = 0;
    }
    buffer_.append(bytes);
}

std::optional<Entry> EntryReader::next() {
    while (!ended_) {
        const std::size_t left = buffer_.size() - at_;
        if (left < FRAME_BEFORE) {
            if (atEnd_ && left > 0)
                ended_ = true;
            return std::nullopt;
        }
        const char* p = buffer_.data() + at_;
        const uint64_t length = readU32(p);
        const uint64_t whole = FRAME_BEFORE + length + FRAME_AFTER;
        if (left < whole) {
            if (atEnd_)
                ended_ = true;
            return std::nullopt;
        }
        const std::string_view typed(p + 4, static_cast<std::size_t>(length) + 1);
        if (crc32(typed) != readU32(p + FRAME_BEFORE + length)) {
            ended_ = true;
            return std::nullopt;
        }
        const auto type = static_cast<uint8_t>(typed[0]);
        std::optional<Entry> entry = decode(type, typed.substr(1));
        if (!entry && type >= 1 && type <= std::variant_size_v<Entry>) {
            // A known type whose fields do not fit its length was never
            // written by this program, whatever its CRC says.
            ended_ = true;
            return std::nullopt;
        }
        at_ += static_cast<std::size_t>(whole);
        good_ += static_cast<int64_t>(whole);
        if (entry)
            return entry;
    }
    return std::nullopt;
}

}  // namespace journal
