// The floor for a run that acts on messages: the block scan of
// cw-ref-block-scan, and for each message whose sender, receiver or subject
// holds TEXT (case-folded) one re-read of its header (pread, 128 bytes) and
// one write of it (pwrite, 128 bytes), deleted or marked bagged. A delete
// then cuts the texts from GTMSGS: each message-text file that lost messages
// is read once, when the scan has left its messages, and the kept bytes are
// written once to a new temporary file beside it, flushed (fdatasync) and
// renamed over it; a file that keeps nothing is removed instead.
// --one-flush does the same durable work as cheaply as it can be done: every
// affected file's copy is written first (under its temporary name), one
// syncfs puts them all on the disk, then the renames and removals follow and
// one flush of the directory ends it. After a crash at any point each file
// is still its old or its new version.
//
//   cw-ref-delete AREA-DIR TEXT [--mark] [--dirsync | --one-flush]
//
// TEXT picks the messages as a rule of location ANY does: "Topic" picks every
// message of the --bench sample area, "Sixth" one in six, in every file.
// --mark marks them bagged and leaves the texts alone. --dirsync also flushes
// the directory after each rename or removal, as the program does.
// Prints the headers written and the text files rewritten and removed.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t RECORD_BYTES = 128;
constexpr std::size_t BLOCK_BYTES = 64 * 1024;
constexpr std::size_t FIELD_BYTES = 31;
constexpr std::array<std::size_t, 3> FIELD_OFFSETS = {3, 34, 65};
constexpr std::size_t STATUS = 119;
constexpr uint8_t BAGGED = 0x10;
constexpr unsigned MESSAGES_PER_FILE = 10;
// A text file is read with one call: the host's files are far smaller.
constexpr std::size_t TEXT_READ_BYTES = 1 << 20;

using Field = std::array<char, FIELD_BYTES + 1>;

void foldUpper(char* text) {
    for (; *text != '\0'; ++text) {
        if (*text >= 'a' && *text <= 'z')
            *text = static_cast<char>(*text - 'a' + 'A');
    }
}

bool recordMatches(const uint8_t* record, const char* foldedText) {
    for (const std::size_t offset : FIELD_OFFSETS) {
        Field copy{};
        for (std::size_t i = 0; i < FIELD_BYTES && record[offset + i] != 0; ++i)
            copy[i] = static_cast<char>(record[offset + i]);
        foldUpper(copy.data());
        if (std::strstr(copy.data(), foldedText) != nullptr)
            return true;
    }
    return false;
}

// The slot of a marker line ("\x18SOM" and a digit at a line start), or -1.
int markerSlot(std::string_view text, std::size_t at) {
    if (at != 0 && text[at - 1] != '\n')
        return -1;
    if (text.substr(at, 4) != "\x18SOM" || at + 4 >= text.size())
        return -1;
    const char digit = text[at + 4];
    return digit >= '0' && digit <= '9' ? digit - '0' : 10;
}

// The bytes outside the blocks of the given slots.
std::string keptBytes(std::string_view text, const std::vector<int>& slots) {
    std::string kept;
    kept.reserve(text.size());
    bool dropping = false;
    std::size_t from = 0;
    for (std::size_t at = text.find('\x18'); at != std::string_view::npos;
         at = text.find('\x18', at + 1)) {
        const int slot = markerSlot(text, at);
        if (slot < 0)
            continue;
        if (!dropping)
            kept.append(text.substr(from, at - from));
        from = at;
        dropping = false;
        for (const int s : slots)
            dropping = dropping || s == slot;
    }
    if (!dropping)
        kept.append(text.substr(from));
    return kept;
}

struct Counts {
    long headers = 0, rewritten = 0, removed = 0;
};

class TextCutter {
  public:
    TextCutter(std::string dir, bool dirSync, bool oneFlush)
        : dir_(std::move(dir)), dirSync_(dirSync), oneFlush_(oneFlush), buffer_(TEXT_READ_BYTES) {}

    void add(unsigned messageNumber, Counts& counts) {
        const unsigned file = (messageNumber - 1) / MESSAGES_PER_FILE + 1;
        if (!slots_.empty() && file != file_)
            flush(counts);
        file_ = file;
        slots_.push_back(static_cast<int>((messageNumber - 1) % MESSAGES_PER_FILE));
    }

    void flush(Counts& counts) {
        if (slots_.empty())
            return;
        std::array<char, 512> text{}, temporary{};
        std::snprintf(text.data(), text.size(), "%s/%05u.MES", dir_.c_str(), file_);
        std::snprintf(temporary.data(), temporary.size(), "%s/%05u.$$$", dir_.c_str(), file_);
        cut(text.data(), temporary.data(), counts);
        slots_.clear();
    }

    // --one-flush: everything written so far on the disk at once, then put
    // in place.
    void finish(Counts& counts) {
        if (!oneFlush_)
            return;
        const int fd = open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return;
        if (!renames_.empty())
            syncfs(fd);
        for (const auto& [from, to] : renames_) {
            if (rename(from.c_str(), to.c_str()) == 0)
                ++counts.rewritten;
        }
        for (const std::string& path : unlinks_) {
            if (unlink(path.c_str()) == 0)
                ++counts.removed;
        }
        fsync(fd);
        close(fd);
    }

  private:
    void cut(const char* text, const char* temporary, Counts& counts) {
        const int in = open(text, O_RDONLY | O_CLOEXEC);
        if (in < 0)
            return;
        const ssize_t got = read(in, buffer_.data(), buffer_.size());
        close(in);
        if (got < 0)
            return;
        const std::string kept =
            keptBytes(std::string_view(buffer_.data(), static_cast<std::size_t>(got)), slots_);
        if (oneFlush_) {
            later(text, temporary, kept);
            return;
        }
        if (kept.empty()) {
            if (unlink(text) == 0)
                ++counts.removed;
            syncDirectory();
            return;
        }
        const int out = open(temporary, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (out < 0)
            return;
        const bool ok = write(out, kept.data(), kept.size()) == static_cast<ssize_t>(kept.size()) &&
                        fdatasync(out) == 0;
        if (close(out) == 0 && ok && rename(temporary, text) == 0)
            ++counts.rewritten;
        syncDirectory();
    }

    void later(const char* text, const char* temporary, const std::string& kept) {
        if (kept.empty()) {
            unlinks_.emplace_back(text);
            return;
        }
        const int out = open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (out < 0)
            return;
        const bool ok = write(out, kept.data(), kept.size()) == static_cast<ssize_t>(kept.size());
        if (close(out) == 0 && ok)
            renames_.emplace_back(temporary, text);
    }

    void syncDirectory() {
        if (!dirSync_)
            return;
        const int fd = open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            fsync(fd);
            close(fd);
        }
    }

    std::string dir_;
    bool dirSync_;
    bool oneFlush_;
    std::vector<char> buffer_;
    std::vector<std::pair<std::string, std::string>> renames_;
    std::vector<std::string> unlinks_;
    std::vector<int> slots_;
    unsigned file_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    bool mark = false, dirSync = false, oneFlush = false;
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        if (arg == "--mark")
            mark = true;
        else if (arg == "--dirsync")
            dirSync = true;
        else if (arg == "--one-flush")
            oneFlush = true;
        else
            words.emplace_back(arg);
    }
    if (words.size() != 2) {
        std::fprintf(stderr,
                     "usage: cw-ref-delete AREA-DIR TEXT [--mark] [--dirsync | --one-flush]\n");
        return 2;
    }
    const std::string area = words[0];
    std::string text = words[1];
    foldUpper(text.data());
    const std::string headerPath = area + "/MESSAGE.CTL";
    const int fd = open(headerPath.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        std::perror(headerPath.c_str());
        return 1;
    }
    TextCutter cutter(area + "/GTMSGS", dirSync, oneFlush);
    Counts counts;
    std::vector<uint8_t> block(BLOCK_BYTES);
    std::array<uint8_t, RECORD_BYTES> record{};
    for (off_t blockStart = 0;;) {
        const ssize_t got = read(fd, block.data(), block.size());
        if (got <= 0)
            break;
        const std::size_t whole = static_cast<std::size_t>(got) / RECORD_BYTES;
        for (std::size_t r = 0; r < whole; ++r) {
            const uint8_t* seen = &block[r * RECORD_BYTES];
            if (seen[0] == 1 || !recordMatches(seen, text.c_str()))
                continue;
            const off_t offset = blockStart + static_cast<off_t>(r * RECORD_BYTES);
            if (pread(fd, record.data(), record.size(), offset) != RECORD_BYTES)
                break;
            if (mark)
                record[STATUS] = BAGGED;
            else
                record[0] = 1;
            if (pwrite(fd, record.data(), record.size(), offset) != RECORD_BYTES)
                break;
            ++counts.headers;
            if (!mark)
                cutter.add(static_cast<unsigned>(record[1] | (record[2] << 8)), counts);
        }
        blockStart += got;
    }
    cutter.flush(counts);
    cutter.finish(counts);
    close(fd);
    std::printf("%ld headers written, %ld text files rewritten, %ld removed\n", counts.headers,
                counts.rewritten, counts.removed);
    return 0;
}
