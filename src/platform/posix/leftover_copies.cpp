// Copies that rewrites killed half way left behind, found by one listing of
// their directory and removed by name, relative to its descriptor.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_rewrite.h"
#include "platform/files.h"
#include "platform/files_internal.h"
#include "platform/posix/rewrite_steps.h"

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
    std::string hostDir = resolveDosName(dosDirectory);
    while (hostDir.size() > 1 && hostDir.back() == '/')
        hostDir.pop_back();
    // The directory the rewrites use, opened as they open it.
    detail::CopyDirectory dir;
    if (hostDir.empty() || !dir.open(hostDir))
        return found;
    const int listFd = ::openat(dir.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0)
        return found;  // one we may search but not read: nothing to list
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(listFd), ::closedir);
    if (listing == nullptr) {
        ::close(listFd);
        return found;
    }
    std::string prefix(dosDirectory);
    if (!prefix.empty() && prefix.back() != '\\' && prefix.back() != '/')
        prefix += '\\';
    while (const dirent* entry = ::readdir(listing.get())) {
        const std::string name = entry->d_name;
        if (!isCopyName(name))
            continue;
        struct stat st {};
        if (::fstatat(dir.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            S_ISDIR(st.st_mode) || lastChange(st) >= before.ticks)
            continue;
        detail::NameChangeNote note(hostDir + "/" + name);
        const bool removed = ::unlinkat(dir.fd(), name.c_str(), 0) == 0;
        const int error = removed ? 0 : errno;
        note.done();
        if (removed)
            dir.entriesChanged();
        // Gone meanwhile (another run's rename): nothing to say of it.
        if (removed || error != ENOENT)
            found.push_back({prefix + name, error});
    }
    return found;
}

}  // namespace platform
