#include "platform/name_watch.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "platform/signals.h"

namespace platform {
namespace {

// Only events on directory entries and on the directories themselves: an
// event that can concern a file in the directory (its access, change or
// attributes) would make the kernel look up the parent's watch at every
// read and write of the header file, which is what the watch is to save.
constexpr uint32_t DIRECTORY_EVENTS = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                      IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// Every directory from the root down to the one holding the file.
bool watchEachDirectory(int fd, const std::string& hostPath) {
    for (std::size_t slash = 0; slash != std::string::npos; slash = hostPath.find('/', slash + 1)) {
        const std::string dir = slash == 0 ? "/" : hostPath.substr(0, slash);
        if (inotify_add_watch(fd, dir.c_str(), DIRECTORY_EVENTS) < 0)
            return false;
        if (hostPath.find('/', slash + 1) == std::string::npos)
            break;
    }
    return true;
}

// The descriptor signals us, and only us, as events come.
bool signalOnEvents(int fd) {
    const f_owner_ex self{F_OWNER_PID, getpid()};
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETSIG, 0) == 0 && fcntl(fd, F_SETOWN_EX, &self) == 0 &&
           fcntl(fd, F_SETFL, flags | O_ASYNC) == 0;
}

void readAway(int fd) {
    std::array<char, 4096> events{};
    while (::read(fd, events.data(), events.size()) > 0) {
    }
}

}  // namespace

NameWatch::NameWatch(const std::string& hostPath) {
    if (hostPath.empty() || hostPath[0] != '/')
        return;
    installNameWatchHandler();
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0)
        return;
    noticesSeen_ = nameWatchNotices();
    if (!watchEachDirectory(fd_, hostPath) || !signalOnEvents(fd_)) {
        ::close(fd_);
        fd_ = -1;
    }
}

NameWatch::~NameWatch() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool NameWatch::changed() {
    if (fd_ < 0)
        return true;
    const long notices = nameWatchNotices();
    if (notices == noticesSeen_)
        return false;
    noticesSeen_ = notices;
    readAway(fd_);
    return true;
}

}  // namespace platform
