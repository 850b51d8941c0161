// What the journal files are the same on every system: their names, the
// directory made on the way, the checks before an entry is added, the run
// counter (a small text file replaced whole); over the steps each system
// gives (journal_steps.h).
#include "platform/journal_files.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/files.h"
#include "platform/journal_steps.h"
#include "platform/replacing_file.h"
#include "platform/system_calls.h"

namespace platform {

namespace {

// A failed resolve leaves path empty and errno as resolveDosName set it; the functions below
// branch on that errno, so nothing may disturb it in between.
bool resolve(std::string_view dosName, std::string& path) {
    path = resolveDosName(dosName);
    return !path.empty();
}

// The DOS name of the directory a DOS name is in: all before its last
// backslash; "" when it has none.
std::string dosParent(std::string_view dosName) {
    // Trailing backslashes go first, or "C:\BBS\JNL\" would give the directory itself as its own
    // parent; with them gone the result is "C:\BBS".
    while (!dosName.empty() && dosName.back() == '\\')
        dosName.remove_suffix(1);
    const std::size_t slash = dosName.rfind('\\');
    return slash == std::string_view::npos ? std::string() : std::string(dosName.substr(0, slash));
}

// One directory, made when missing; one made meanwhile by another run is as
// good.
bool makeOne(std::string_view dosName) {
    std::string path;
    if (!resolve(dosName, path))
        return false;
    if (detail::isPlainDirectory(path))
        return true;
    if (errno != ENOENT)
        return false;  // ENOTDIR: a file has the name; LINK_REFUSED; EACCES
    if (platform::makeDirectory(dosName)) {
        // The flush's result is not looked at: the directory counts as made either way.
        detail::flushDirectoryOf(path);
        return true;
    }
    // The name is resolved a second time because the entry that got there first may be stored
    // under another case, which the earlier lookup could not have found. EEXIST alone is not
    // enough, since a file may hold the name.
    return errno == EEXIST && resolve(dosName, path) && detail::isPlainDirectory(path);
}

// The run of a journal's name, nnnnnnnn.JNL: eight digits, the letters in
// any case. Nothing for any other name.
std::optional<uint32_t> journalRun(std::string_view n) {
    // Eight digits, the dot and three letters make 12; checking the size first keeps each index
    // below in range.
    if (n.size() != 12 || n[8] != '.')
        return std::nullopt;
    uint64_t number = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        if (n[i] < '0' || n[i] > '9')
            return std::nullopt;
        number = number * 10 + static_cast<uint64_t>(n[i] - '0');
    }
    // Only ASCII letters are folded, so the result does not depend on the locale.
    const auto upper = [](char c) {
        return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    };
    if (upper(n[9]) != 'J' || upper(n[10]) != 'N' || upper(n[11]) != 'L' || number > UINT32_MAX)
        return std::nullopt;
    return static_cast<uint32_t>(number);
}

bool isJournalName(std::string_view name) {
    return journalRun(name).has_value();
}

// The directory's DOS name with the backslash a name follows.
std::string withBackslash(std::string_view directoryDosName) {
    // An empty directory name stays empty, so that a file name put behind it does not turn into
    // one at the root.
    std::string dosName(directoryDosName);
    if (!dosName.empty() && dosName.back() != '\\')
        dosName += '\\';
    return dosName;
}

}  // namespace

// Tries the directory itself first and turns to its parent only on ENOENT, then tries again. Just
// one missing level above is made: for "C:\A\B\JNL" with both A and B missing, making B fails and
// so does the whole call. Any other errno is handed back at once, since making a parent would not
// cure it.
bool makeJournalDirectory(std::string_view dosName) {
    if (makeOne(dosName))
        return true;
    if (errno != ENOENT)
        return false;
    const std::string parent = dosParent(dosName);
    if (parent.empty() || !makeOne(parent))
        return false;
    return makeOne(dosName);
}

JournalFile::JournalFile(JournalFile&& other) noexcept
    : path_(std::move(other.path_)),
      file_(std::exchange(other.file_, -1)),
      refusedOwner_(other.refusedOwner_) {}

// The file held so far is closed before the other's handle is taken over, or it would leak.
// Without the self-check, moving an object onto itself would close its own file.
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
    return file_ != detail::NO_JOURNAL;
}

bool JournalFile::create(std::string_view dosName) {
    close();
    if (!resolve(dosName, path_))
        return false;
    file_ = detail::createJournalFile(path_);
    return isOpen();
}

// Cuts the file to the length the caller gives, so whatever lies behind it is dropped before new
// entries are added. When the cut fails the file is closed again, with errno kept across the close
// so that the caller sees why the cut failed.
bool JournalFile::openForAppend(std::string_view dosName, int64_t length) {
    if (!open(dosName, true))
        return false;
    if (!truncate(length)) {
        const int err = errno;
        close();
        errno = err;
        return false;
    }
    return true;
}

bool JournalFile::openForReading(std::string_view dosName) {
    return open(dosName, false);
}

bool JournalFile::open(std::string_view dosName, bool forAppend) {
    close();
    if (!resolve(dosName, path_))
        return false;
    file_ = detail::openJournalFile(path_, forAppend, refusedOwner_);
    return isOpen();
}

// True means the bytes were handed over in full, not that they are on the disk; flush() is the
// separate step for that.
bool JournalFile::append(std::string_view bytes) {
    if (!isOpen()) {
        errno = EBADF;
        return false;
    }
    return detail::writeWhole(&detail::SystemCalls::journalWrite, file_, bytes);
}

bool JournalFile::truncate(int64_t length) {
    if (!isOpen()) {
        errno = EBADF;
        return false;
    }
    return detail::cutJournalFile(file_, length);
}

bool JournalFile::flush() {
    if (!isOpen()) {
        errno = EBADF;
        return false;
    }
    return detail::systemCalls.journalFlush(file_);
}

long JournalFile::read(char* into, std::size_t count) {
    if (!isOpen()) {
        errno = EBADF;
        return -1;
    }
    return detail::readJournalFile(file_, into, count);
}

int64_t JournalFile::length() const {
    return isOpen() ? detail::journalFileLength(file_) : -1;
}

// Resetting the handle makes a second close do nothing, which the destructor, create(), open() and
// move assignment rely on.
void JournalFile::close() {
    if (isOpen())
        detail::closeJournalFile(file_);
    file_ = detail::NO_JOURNAL;
}

std::optional<std::vector<KeptJournal>> listJournals(std::string_view directoryDosName) {
    std::string path;
    // ENOENT here means a drive with no mapping, which counts as no journals at all. Other
    // failures, such as an ambiguous name, return nothing, so the caller can tell an empty list
    // from one that could not be made.
    if (!resolve(directoryDosName, path))
        return errno == ENOENT ? std::optional(std::vector<KeptJournal>{}) : std::nullopt;
    const auto listed = detail::listRegularFiles(path, isJournalName);
    if (!listed)
        return std::nullopt;
    const std::string dosDir = withBackslash(directoryDosName);
    std::vector<KeptJournal> kept;
    for (const detail::ListedFile& file : *listed)
        kept.push_back({journalRun(file.name).value_or(0), dosDir + file.name, file.bytes,
                        file.modifiedSeconds});
    // Lowest run first, by number, whatever order the listing came in.
    std::sort(kept.begin(), kept.end(),
              [](const KeptJournal& a, const KeptJournal& b) { return a.run < b.run; });
    return kept;
}

// Run 42 in "C:\JNL" gives "C:\JNL\00000042.JNL", the form journalRun() reads back.
std::string journalName(std::string_view directoryDosName, uint32_t run) {
    std::array<char, 16> name{};
    std::snprintf(name.data(), name.size(), "%08u.JNL", static_cast<unsigned>(run));
    return withBackslash(directoryDosName) + name.data();
}

bool removeJournal(std::string_view dosName) {
    return removeFile(dosName);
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
    // The text stream has dropped the CR, so "42\r\n" arrives as "42\n" and the newline ends the
    // number; without a newline the terminating NUL does.
    for (const char c : line) {
        if (std::isdigit(static_cast<unsigned char>(c)) == 0)
            break;
        run = run * 10 + static_cast<uint64_t>(c - '0');
        // Checked after each digit, so the 64-bit sum cannot overflow: 4294967295 passes,
        // 4294967296 is refused, and so is an eleventh digit even behind leading zeros.
        if (++digits > 10 || run > UINT32_MAX)
            return std::nullopt;
    }
    // A line with no leading digit is no counter at all, which must not be mistaken for a stored
    // 0.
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
    // The order matters: commit is reached only once the whole text was written, so a failed write
    // never replaces the old counter.
    return file.create(path) && file.write(text.data()) && file.commit();
}

std::string journalErrorText(int errorNumber, uint32_t refusedOwner) {
    if (errorNumber == JOURNAL_FOREIGN_OWNER)
        return "owned by uid " + std::to_string(refusedOwner) +
               ", neither root nor the account that runs this";
    return openErrorText(errorNumber);
}

// A request is the mark (8 bytes); an answer the mark and the flush's errno,
// 0 when it was made (12 bytes): each small enough for one write of a pipe.
namespace {
// These sizes must match what memcpy moves below: an int64_t mark, and behind it an int.
constexpr std::size_t REQUEST_BYTES = 8;
constexpr std::size_t ANSWER_BYTES = 12;
}  // namespace

// Takes one request at a time, flushes, and sends the mark back unchanged so the asker knows which
// request the answer belongs to. The loop ends when no whole request can be received or an answer
// cannot be sent.
void detail::serveFlushes(NativeFile file, std::intptr_t requests, std::intptr_t answers) {
    char request[REQUEST_BYTES];
    while (receiveFromFlusher(requests, request, sizeof request)) {
        // Cleared so that an errno left from earlier is not reported as this flush's reason.
        errno = 0;
        // A failure that left no errno is still a failure.
        const int error = systemCalls.journalFlush(file) ? 0 : (errno != 0 ? errno : EIO);
        char answer[ANSWER_BYTES];
        std::memcpy(answer, request, REQUEST_BYTES);
        std::memcpy(answer + REQUEST_BYTES, &error, sizeof error);
        if (!sendToFlusher(answers, answer, sizeof answer))
            return;
    }
}

// An earlier flusher is ended first, and the new ends are stored only once the start worked, so a
// failed start leaves none running.
bool JournalFlusher::start(const JournalFile& file) {
    stop();
    if (!file.isOpen())
        return false;
    detail::FlusherEnds ends;
    if (!detail::startFlusher(file.file_, ends))
        return false;
    process_ = ends.process;
    requests_ = ends.requests;
    answers_ = ends.answers;
    return true;
}

// Returns once the mark is sent, without waiting for the flush; await() collects the outcome.
bool JournalFlusher::request(int64_t mark) {
    if (!running())
        return false;
    char request[REQUEST_BYTES];
    std::memcpy(request, &mark, sizeof mark);
    return detail::sendToFlusher(requests_, request, sizeof request);
}

// On Gone, mark and error are left untouched and must not be read. Failed still fills in both, so
// the caller learns which mark was not flushed and why.
JournalFlusher::Answer JournalFlusher::await(int64_t& mark, int& error) {
    char answer[ANSWER_BYTES];
    if (!running() || !detail::receiveFromFlusher(answers_, answer, sizeof answer))
        return Answer::Gone;
    std::memcpy(&mark, answer, sizeof mark);
    std::memcpy(&error, answer + REQUEST_BYTES, sizeof error);
    return error == 0 ? Answer::Flushed : Answer::Failed;
}

void JournalFlusher::stop() {
    if (!running())
        return;
    // errno is kept so that stopping on an error path does not hide the error being reported.
    const int err = errno;
    detail::endFlusher(detail::FlusherEnds{process_, requests_, answers_});
    process_ = -1;
    requests_ = -1;
    answers_ = -1;
    errno = err;
}

}  // namespace platform
