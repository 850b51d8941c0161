// Copies that rewrites killed half way left behind, found by one listing of
// their directory and removed by name, relative to its descriptor.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_rewrite.h"
#include "platform/files.h"
#include "platform/files_internal.h"
#include "platform/rewrite_steps.h"

namespace platform {
namespace {

int64_t nanoseconds(const struct timespec& t) {
    return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// The later of the entry's two stamps: a copy's data is written before its
// name is given (which changes its inode's), so both are older than the run
// only for a copy no one is making any more.
int64_t lastChange(const struct stat& st) {
    const int64_t data = nanoseconds(st.st_mtim);
    const int64_t inode = nanoseconds(st.st_ctim);
    return data > inode ? data : inode;
}

// Where getdents64 puts an entry's length and its name (NUL-ended) in the
// record it gives for each: after the inode (8 bytes) and the offset (8),
// then the length (2) and the type (1).
constexpr std::size_t RECORD_LENGTH_AT = 16;
constexpr std::size_t NAME_AT = 19;

void removeIfLeftover(detail::CopyDirectory& dir, const std::string& hostDir,
                      const std::string& name, const std::string& prefix, FileStamp before,
                      std::vector<LeftoverCopy>& found) {
    struct stat st {};
    if (::fstatat(static_cast<int>(dir.fd()), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        S_ISDIR(st.st_mode) || lastChange(st) >= before.ticks)
        return;
    detail::NameChangeNote note(hostDir + "/" + name);
    const bool removed = ::unlinkat(static_cast<int>(dir.fd()), name.c_str(), 0) == 0;
    const int error = removed ? 0 : errno;
    note.done();
    if (removed)
        dir.entriesChanged();
    // Gone meanwhile (another run's rename): nothing to say of it.
    if (removed || error != ENOENT)
        found.push_back({prefix + name, error});
}

// Spelled first, as the rewrites try their names: only a directory missing
// there is looked for under another case.
bool openDirectory(std::string_view dosDirectory, detail::CopyDirectory& dir, std::string& host) {
    host = detail::dosNameAsSpelled(dosDirectory);
    if (!host.empty() && dir.open(host))
        return true;
    if (errno != ENOENT)
        return false;
    const std::string resolved = resolveDosName(dosDirectory);
    if (resolved.empty() || resolved == host)
        return false;
    host = resolved;
    return dir.open(host);
}

}  // namespace

// The clock the kernel stamps files with is the coarse one: a fine reading
// could lie ahead of the stamp a file made right after it is given.
FileStamp fileStampNow() {
    timespec now{};
#ifdef CLOCK_REALTIME_COARSE
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
#else
    ::clock_gettime(CLOCK_REALTIME, &now);
#endif
    return {nanoseconds(now)};
}

std::vector<LeftoverCopy> removeLeftoverCopies(std::string_view dosDirectory,
                                               bool (*isCopyName)(std::string_view name),
                                               FileStamp before) {
    std::vector<LeftoverCopy> found;
    // The directory the rewrites use, opened as they open it.
    detail::CopyDirectory dir;
    std::string hostDir;
    if (!openDirectory(dosDirectory, dir, hostDir))
        return found;
    // Read through a descriptor of its own, since the directory's may be
    // one for lookups only: a directory we may search but not read has
    // nothing to list for us.
    const detail::OsFile listing(
        ::openat(static_cast<int>(dir.fd()), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listing.ok())
        return found;
    std::string prefix(dosDirectory);
    if (!prefix.empty() && prefix.back() != '\\' && prefix.back() != '/')
        prefix += '\\';
    // getdents64 itself: the C library's directory stream would ask the
    // descriptor's flags and its size first, for nothing.
    alignas(8) std::array<char, 32 * 1024> entries;  // filled before it is read
    for (;;) {
        const long got = ::syscall(SYS_getdents64, listing.get(), entries.data(), entries.size());
        if (got <= 0)
            break;
        for (long at = 0; at < got;) {
            const char* record = entries.data() + at;
            uint16_t length = 0;
            std::memcpy(&length, record + RECORD_LENGTH_AT, sizeof length);
            if (length == 0)
                return found;  // never given: a record that ends no walk
            at += length;
            const std::string_view name(record + NAME_AT);
            if (!isCopyName(name))
                continue;
            removeIfLeftover(dir, hostDir, std::string(name), prefix, before, found);
        }
    }
    return found;
}

}  // namespace platform
