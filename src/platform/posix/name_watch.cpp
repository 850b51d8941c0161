#include "platform/name_watch.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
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

// What happens to a watched directory itself, or to the watch: each means
// the path may lead elsewhere now, whatever name the event carries.
constexpr uint32_t SELF_EVENTS = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT;

// One inotify descriptor for the whole process, made at the first watch and
// never closed by us: closing one waits for the kernel to retire all its
// watches, which takes up to tens of milliseconds, once per area scanned.
// Removing a single watch does not wait. The watches of several NameWatch
// objects on one directory are one watch to the kernel, so each is counted,
// and the events read from the descriptor are handed to every NameWatch, so
// that one reading them never takes them from another.
struct Watcher {
    int fd = -1;
    bool failed = false;
    std::map<int, int> uses;  // watch descriptor -> NameWatch objects using it
    std::vector<NameWatch*> listeners;
    long noticesRead = 0;  // the notice count when the events were last read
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

void release(const std::vector<NameWatch::Component>& components) {
    Watcher& w = watcher();
    for (const NameWatch::Component& component : components) {
        auto use = w.uses.find(component.watch);
        if (use == w.uses.end() || --use->second > 0)
            continue;
        w.uses.erase(use);
        inotify_rm_watch(w.fd, component.watch);
    }
}

// Reads every event queued and hands each to the listeners. The count is
// taken before reading, so a notice that comes while reading (or after the
// last read found nothing) makes the next question read again.
void readEvents() {
    Watcher& w = watcher();
    w.noticesRead = nameWatchNotices();
    alignas(inotify_event) std::array<char, 4096> buffer{};
    constexpr auto HEAD = static_cast<ssize_t>(sizeof(inotify_event));
    for (;;) {
        const ssize_t got = ::read(w.fd, buffer.data(), buffer.size());
        if (got <= 0)
            return;
        for (ssize_t at = 0; at + HEAD <= got;) {
            inotify_event event{};
            std::memcpy(&event, buffer.data() + at, sizeof event);
            if (at + HEAD + static_cast<ssize_t>(event.len) > got)
                return;
            // The name is NUL-padded within its length.
            const char* name = event.len > 0 ? buffer.data() + at + HEAD : "";
            for (NameWatch* listener : w.listeners)
                listener->hear(event.wd, event.mask, name);
            at += HEAD + static_cast<ssize_t>(event.len);
        }
    }
}

}  // namespace

// Every directory from the root down to the one holding the file, each with
// the name of the next component in it.
NameWatch::NameWatch(const std::string& hostPath) {
    if (hostPath.empty() || hostPath[0] != '/')
        return;
    const int fd = watcherFd();
    if (fd < 0)
        return;
    Watcher& w = watcher();
    // Events before this watch existed are not about it; read them away
    // first, so that they reach only the watches already listening.
    if (nameWatchNotices() != w.noticesRead)
        readEvents();
    for (std::size_t slash = 0; slash != std::string::npos; slash = hostPath.find('/', slash + 1)) {
        const std::string dir = slash == 0 ? "/" : hostPath.substr(0, slash);
        const std::size_t next = hostPath.find('/', slash + 1);
        const int wd = inotify_add_watch(fd, dir.c_str(), DIRECTORY_EVENTS);
        if (wd < 0) {
            release(components_);
            components_.clear();
            return;
        }
        ++w.uses[wd];
        components_.push_back({wd, hostPath.substr(slash + 1, next - slash - 1)});
        if (next == std::string::npos)
            break;
    }
    w.listeners.push_back(this);
    armed_ = true;
}

NameWatch::~NameWatch() {
    Watcher& w = watcher();
    w.listeners.erase(std::remove(w.listeners.begin(), w.listeners.end(), this), w.listeners.end());
    release(components_);
}

void NameWatch::hear(int watch, uint32_t mask, const char* name) {
    if ((mask & IN_Q_OVERFLOW) != 0) {
        heard_ = true;  // events were lost: any of them may have been ours
        return;
    }
    for (const Component& component : components_) {
        if (component.watch != watch)
            continue;
        if ((mask & SELF_EVENTS) != 0 || component.name == name)
            heard_ = true;
    }
}

bool NameWatch::changed() {
    if (!armed_)
        return true;
    if (nameWatchNotices() != watcher().noticesRead)
        readEvents();
    const bool heard = heard_;
    heard_ = false;
    return heard;
}

}  // namespace platform
