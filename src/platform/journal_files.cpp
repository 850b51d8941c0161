// What the journal files are the same on every system: their names and the
// run counter, which is a small text file replaced whole.
#include "platform/journal_files.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "platform/files.h"
#include "platform/replacing_file.h"

namespace platform {

JournalFile::JournalFile(JournalFile&& other) noexcept
    : path_(std::move(other.path_)),
      file_(std::exchange(other.file_, -1)),
      refusedOwner_(other.refusedOwner_) {}

JournalFile& JournalFile::operator=(JournalFile&& other) noexcept {
    if (this != &other) {
        close();
        path_ = std::move(other.path_);
        file_ = std::exchange(other.file_, -1);
        refusedOwner_ = other.refusedOwner_;
    }
    return *this;
}

JournalFile::~JournalFile() {
    close();
}

bool JournalFile::isOpen() const {
    return file_ != -1;
}

std::string journalName(std::string_view directoryDosName, uint32_t run) {
    std::array<char, 16> name{};
    std::snprintf(name.data(), name.size(), "%08u.JNL", static_cast<unsigned>(run));
    std::string dosName(directoryDosName);
    if (!dosName.empty() && dosName.back() != '\\')
        dosName += '\\';
    return dosName + name.data();
}

std::optional<uint32_t> readLastRun(std::string_view dosName) {
    TextStream in;
    if (!in.open(dosName, TextMode::Read))
        return std::nullopt;
    std::array<char, 32> line{};
    if (!in.readLinePiece(line.data(), line.size()))
        return std::nullopt;
    uint64_t run = 0;
    std::size_t digits = 0;
    for (const char c : line) {
        if (std::isdigit(static_cast<unsigned char>(c)) == 0)
            break;
        run = run * 10 + static_cast<uint64_t>(c - '0');
        if (++digits > 10 || run > UINT32_MAX)
            return std::nullopt;
    }
    if (digits == 0)
        return std::nullopt;
    return static_cast<uint32_t>(run);
}

bool writeLastRun(std::string_view dosName, uint32_t run) {
    const std::string path = resolveDosName(dosName);
    if (path.empty())
        return false;
    std::array<char, 16> text{};
    std::snprintf(text.data(), text.size(), "%u\r\n", static_cast<unsigned>(run));
    ReplacingFile file;
    return file.create(path) && file.write(text.data()) && file.commit();
}

}  // namespace platform

namespace platform {
std::string journalErrorText(int errorNumber, uint32_t refusedOwner) {
    if (errorNumber == JOURNAL_FOREIGN_OWNER)
        return "owned by uid " + std::to_string(refusedOwner) +
               ", neither root nor the account that runs this";
    return openErrorText(errorNumber);
}
}  // namespace platform
