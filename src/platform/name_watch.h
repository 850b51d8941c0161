// Notice, without a system call per question, that a path may no longer lead
// where it led. Every directory on the way to the file is watched (inotify)
// for entries that come, go or are renamed, and for being renamed or removed
// itself: any change to a component of the path is one of those events, in
// the component's directory or on the component itself. The kernel tells of
// an event by signal, so while nothing happens, asking costs nothing.
//
// It only says "something may have changed": events in those directories
// that concern other names (a BBS writing its other files beside the header
// file, anything at all in /tmp) say so too. The caller then asks the file
// system itself. Not watched: mounts made over a directory on the path.
#pragma once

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
    // True when an event came since the watch was made or last asked (and
    // always when unarmed); the events are read away, so that the next
    // question is about what comes after this one.
    bool changed();

  private:
    bool armed_ = false;
    std::vector<int> watches_;  // one per directory on the path
    long noticesSeen_ = 0;
};

}  // namespace platform
