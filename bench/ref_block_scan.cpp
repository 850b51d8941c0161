// The floor for a scan that picks nothing: each header file read in 64 KB
// blocks, and in every record the three text fields (sender, receiver,
// subject) copied out, case-folded and searched for the text, as a rule of
// location ANY does. No key poll, no screen, nothing written.
//
//   cw-ref-block-scan [--text TEXT]... MESSAGE.CTL...
//
// Each text is a rule: every file is scanned once per text, texts in the
// outer loop, as a GLOBAL block walks every area once per rule. Without
// --text one text is used that nothing holds. Prints the records looked at
// and how many matched, so that a run can be checked.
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

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> texts;
    std::vector<const char*> files;
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--text" && i + 1 < argc)
            texts.emplace_back(argv[++i]);
        else
            files.push_back(argv[i]);
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: cw-ref-block-scan [--text TEXT]... MESSAGE.CTL...\n");
        return 2;
    }
    if (texts.empty())
        texts.emplace_back("No Such Text Anywhere");
    std::vector<uint8_t> block(BLOCK_BYTES);
    long records = 0, matched = 0;
    for (std::string& text : texts) {
        foldUpper(text.data());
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
                for (std::size_t r = 0; r < whole; ++r) {
                    const uint8_t* record = &block[r * RECORD_BYTES];
                    ++records;
                    if (record[0] != 1 && recordMatches(record, text.c_str()))
                        ++matched;
                }
            }
            close(fd);
        }
    }
    std::printf("%ld records, %ld matched\n", records, matched);
    return 0;
}
