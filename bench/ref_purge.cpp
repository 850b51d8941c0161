// The floor for deleting every message with its text: per message only the
// file work the purge cannot do without. Its message-text file is read, the
// file less the message's block is written to a temporary file beside it,
// and the temporary file is renamed over it (or, when nothing is left, the
// text file is removed).
//
//   cw-ref-purge GTMSGS-DIRECTORY MESSAGES [durable]
//
// With "durable" each copy is also flushed (fdatasync) before its rename and
// the directory after it, as a replacement that must survive a power loss is.
//
// Messages 1 to MESSAGES are purged in that order, as a scan deleting every
// message does. Prints the number of files rewritten and removed.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

bool readWhole(const char* path, std::string& bytes) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bytes.clear();
    std::array<char, 16384> chunk{};
    for (;;) {
        const ssize_t n = read(fd, chunk.data(), chunk.size());
        if (n <= 0)
            break;
        bytes.append(chunk.data(), static_cast<std::size_t>(n));
    }
    close(fd);
    return true;
}

// Where a marker line (0x18 "SOM" and a digit) starts at or after `from`.
std::size_t findMarker(std::string_view text, std::size_t from, int slot) {
    const char marker[] = {'\x18', 'S', 'O', 'M'};
    for (std::size_t at = text.find(std::string_view(marker, 4), from);
         at != std::string_view::npos; at = text.find(std::string_view(marker, 4), at + 1)) {
        const bool lineStart = at == 0 || text[at - 1] == '\n';
        const bool slotMatches = slot < 0 || (at + 4 < text.size() && text[at + 4] == '0' + slot);
        if (lineStart && slotMatches)
            return at;
    }
    return std::string_view::npos;
}

void syncDirectory(const std::string& dir) {
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

bool writeWhole(const char* path, std::string_view head, std::string_view tail, bool durable) {
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    bool ok = write(fd, head.data(), head.size()) == static_cast<ssize_t>(head.size());
    ok = ok && write(fd, tail.data(), tail.size()) == static_cast<ssize_t>(tail.size());
    ok = ok && (!durable || fdatasync(fd) == 0);
    return close(fd) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    const bool durable = argc == 4 && std::string_view(argv[3]) == "durable";
    if (argc != 3 && !durable) {
        std::fprintf(stderr, "usage: cw-ref-purge GTMSGS-DIRECTORY MESSAGES [durable]\n");
        return 2;
    }
    const std::string dir = argv[1];
    const long count = std::strtol(argv[2], nullptr, 10);
    std::string bytes;
    long rewritten = 0, removed = 0;
    for (long n = 1; n <= count; ++n) {
        const long fileNumber = (n - 1) / 10 + 1;
        const int slot = static_cast<int>((n - 1) % 10);
        std::array<char, 512> text{}, temporary{};
        std::snprintf(text.data(), text.size(), "%s/%05ld.MES", dir.c_str(), fileNumber);
        std::snprintf(temporary.data(), temporary.size(), "%s/%05ld.$$$", dir.c_str(), fileNumber);
        if (!readWhole(text.data(), bytes))
            continue;
        const std::string_view all(bytes);
        const std::size_t start = findMarker(all, 0, slot);
        const std::size_t cut = start == std::string_view::npos ? all.size() : start;
        const std::size_t resume =
            start == std::string_view::npos ? all.size() : findMarker(all, start + 1, -1);
        const std::string_view head = all.substr(0, cut);
        const std::string_view tail =
            resume == std::string_view::npos ? std::string_view() : all.substr(resume);
        if (head.empty() && tail.empty()) {
            unlink(text.data());
            if (durable)
                syncDirectory(dir);
            ++removed;
            continue;
        }
        if (writeWhole(temporary.data(), head, tail, durable) &&
            rename(temporary.data(), text.data()) == 0) {
            if (durable)
                syncDirectory(dir);
            ++rewritten;
        }
    }
    std::printf("%ld files rewritten, %ld removed\n", rewritten, removed);
    return 0;
}
