#include "platform/name_watch.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <map>
#include <vector>

#include "platform/posix/signal_notices.h"

namespace platform {
namespace {

// Only events on directory entries and on the directories themselves: an
// event that can concern a file in the directory (its access, change or
// attributes) would make the kernel look up the parent's watch at every
// read and write of the header file, which is what the watch is to save.
constexpr uint32_t DIRECTORY_EVENTS = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                      IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// One inotify descriptor for the whole process, made at the first watch and
// never closed by us: closing one waits for the kernel to retire all its
// watches, which takes up to tens of milliseconds, once per area scanned.
// Removing a single watch does not wait. The watches of several NameWatch
// objects on one directory are one watch to the kernel, so each is counted.
struct Watcher {
    int fd = -1;
    bool failed = false;
    std::map<int, int> uses;  // watch descriptor -> NameWatch objects using it
};

Watcher& watcher() {
    static Watcher shared;
    return shared;
}

// The descriptor signals us, and only us, as events come.
bool signalOnEvents(int fd) {
    const f_owner_ex self{F_OWNER_PID, getpid()};
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETSIG, 0) == 0 && fcntl(fd, F_SETOWN_EX, &self) == 0 &&
           fcntl(fd, F_SETFL, flags | O_ASYNC) == 0;
}

int watcherFd() {
    Watcher& w = watcher();
    if (w.fd >= 0 || w.failed)
        return w.fd;
    installNameWatchHandler();
    w.fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (w.fd >= 0 && !signalOnEvents(w.fd)) {
        ::close(w.fd);
        w.fd = -1;
    }
    w.failed = w.fd < 0;
    return w.fd;
}

void release(const std::vector<int>& watches) {
    Watcher& w = watcher();
    for (const int wd : watches) {
        auto use = w.uses.find(wd);
        if (use == w.uses.end() || --use->second > 0)
            continue;
        w.uses.erase(use);
        inotify_rm_watch(w.fd, wd);
    }
}

void readAway(int fd) {
    std::array<char, 4096> events{};
    while (::read(fd, events.data(), events.size()) > 0) {
    }
}

}  // namespace

// Every directory from the root down to the one holding the file.
NameWatch::NameWatch(const std::string& hostPath) {
    if (hostPath.empty() || hostPath[0] != '/')
        return;
    const int fd = watcherFd();
    if (fd < 0)
        return;
    noticesSeen_ = nameWatchNotices();
    for (std::size_t slash = 0; slash != std::string::npos; slash = hostPath.find('/', slash + 1)) {
        const std::string dir = slash == 0 ? "/" : hostPath.substr(0, slash);
        const int wd = inotify_add_watch(fd, dir.c_str(), DIRECTORY_EVENTS);
        if (wd < 0) {
            release(watches_);
            watches_.clear();
            return;
        }
        ++watcher().uses[wd];
        watches_.push_back(wd);
        if (hostPath.find('/', slash + 1) == std::string::npos)
            break;
    }
    armed_ = true;
}

NameWatch::~NameWatch() {
    release(watches_);
}

bool NameWatch::changed() {
    if (!armed_)
        return true;
    const long notices = nameWatchNotices();
    if (notices == noticesSeen_)
        return false;
    noticesSeen_ = notices;
    readAway(watcher().fd);
    return true;
}

}  // namespace platform
