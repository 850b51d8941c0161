// Notice, without a system call per question, that a path may no longer lead
// where it led. Every directory on the way to the file is watched (inotify)
// for entries that come, go or are renamed, and for being renamed or removed
// itself: any change to a component of the path is one of those events, in
// the component's directory or on the component itself. The kernel tells of
// an event by signal, so while nothing happens, asking costs nothing.
//
// Those directories hear of other names too (a BBS writing its other files
// beside the header file, anything at all in /tmp): the events are read and
// only those that name a component of this path, or concern a directory on
// it, count. A lost event (the kernel's queue overflowed) counts for every
// watch. Not watched: mounts made over a directory on the path.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

class NameWatch {
  public:
    // `hostPath` must be absolute; otherwise, or when the system refuses a
    // watch (no inotify, its limits reached), the watch is left unarmed.
    explicit NameWatch(const std::string& hostPath);
    ~NameWatch();
    NameWatch(const NameWatch&) = delete;
    NameWatch& operator=(const NameWatch&) = delete;

    bool armed() const { return armed_; }
    // True when an event about a component of the path came since the watch
    // was made or last asked (and always when unarmed); the answer is about
    // what came before this question, the next one about what comes after.
    bool changed();

    // One directory on the path and the name of the next component in it.
    struct Component {
        int watch;
        std::string name;
    };
    // Called by the process's one reader of events, for each event.
    void hear(int watch, uint32_t mask, const char* name);

  private:
    bool armed_ = false;
    bool heard_ = false;
    std::vector<Component> components_;  // from "/" down to the file's directory
};

}  // namespace platform
