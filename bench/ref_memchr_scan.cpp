// The floor for a scan that picks nothing, searched as it is cheapest: each
// header file read in 64 KB blocks, and in each of the three text fields
// (sender, receiver, subject) of every record the text's first byte looked
// for in both its cases with memchr, the rest of the text compared only
// where that byte stands. No field is copied or folded, no key poll, no
// screen, nothing written.
//
//   cw-ref-memchr-scan [--text TEXT]... [--read-only] MESSAGE.CTL...
//
// Each text is a rule: every file is scanned once per text, texts in the
// outer loop, as a GLOBAL block walks every area once per rule. Without
// --text one text is used that nothing holds. --read-only only opens and
// reads each file, the floor of a walk over many small areas. Prints the
// records looked at and how many matched, so that a run can be checked.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t RECORD_BYTES = 128;
constexpr std::size_t BLOCK_BYTES = 64 * 1024;
constexpr std::size_t FIELD_BYTES = 31;
constexpr std::array<std::size_t, 3> FIELD_OFFSETS = {3, 34, 65};

char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The rest of the (folded) text where its first byte stands.
bool restMatches(const char* at, std::string_view text) {
    for (std::size_t i = 1; i < text.size(); ++i) {
        if (upper(at[i]) != text[i])
            return false;
    }
    return true;
}

bool fieldHolds(const char* field, std::string_view text, char other) {
    const std::size_t length = strnlen(field, FIELD_BYTES);
    if (text.size() > length)
        return false;
    const std::size_t starts = length - text.size() + 1;
    for (const char first : {text[0], other}) {
        for (const char* at = field; at != nullptr;) {
            const auto left = starts - static_cast<std::size_t>(at - field);
            at = static_cast<const char*>(std::memchr(at, first, left));
            if (at == nullptr)
                break;
            if (restMatches(at, text))
                return true;
            if (static_cast<std::size_t>(++at - field) >= starts)
                break;
        }
        if (other == text[0])
            break;
    }
    return false;
}

bool recordMatches(const uint8_t* record, std::string_view text, char other) {
    for (const std::size_t offset : FIELD_OFFSETS) {
        if (fieldHolds(reinterpret_cast<const char*>(record + offset), text, other))
            return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> texts;
    std::vector<const char*> files;
    bool readOnly = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        if (arg == "--text" && i + 1 < argc)
            texts.emplace_back(argv[++i]);
        else if (arg == "--read-only")
            readOnly = true;
        else
            files.push_back(argv[i]);
    }
    if (files.empty()) {
        std::fprintf(stderr,
                     "usage: cw-ref-memchr-scan [--text TEXT]... [--read-only] MESSAGE.CTL...\n");
        return 2;
    }
    if (texts.empty())
        texts.emplace_back("No Such Text Anywhere");
    std::vector<uint8_t> block(BLOCK_BYTES);
    long records = 0, matched = 0;
    for (std::string& text : texts) {
        for (char& c : text)
            c = upper(c);
        const char other =
            text[0] >= 'A' && text[0] <= 'Z' ? static_cast<char>(text[0] - 'A' + 'a') : text[0];
        for (const char* path : files) {
            const int fd = open(path, O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                std::perror(path);
                return 1;
            }
            for (;;) {
                const ssize_t got = read(fd, block.data(), block.size());
                if (got <= 0)
                    break;
                const std::size_t whole = static_cast<std::size_t>(got) / RECORD_BYTES;
                records += static_cast<long>(whole);
                if (readOnly)
                    continue;
                for (std::size_t r = 0; r < whole; ++r) {
                    const uint8_t* record = &block[r * RECORD_BYTES];
                    if (record[0] != 1 && recordMatches(record, text, other))
                        ++matched;
                }
            }
            close(fd);
        }
        if (readOnly)
            break;
    }
    std::printf("%ld records, %ld matched\n", records, matched);
    return 0;
}
