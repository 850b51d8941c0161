// One run at a time on a BBS root: a run that may write, an undo and a
// listing each hold TOLVANE\CULLWARD.LCK locked while they work. The lock is
// the system's advisory one (fcntl F_SETLK on POSIX, LockFileEx on Windows),
// which the system lets go when the process ends, however it ends (a kill
// included), so a lock is never left behind; the file itself stays.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

class RunLock {
  public:
    enum class Taken {
        Yes,
        Held,    // another process holds it: holder() names it
        Failed,  // the file cannot be made or opened (errno)
    };

    RunLock() = default;
    ~RunLock();
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;

    // Locks dosName, made when missing (owned like its directory, never
    // through a link); never waits for another holder.
    Taken take(std::string_view dosName);
    // The process that held the lock when take() said Held; 0 when the
    // system could not say.
    long holder() const { return holder_; }
    bool held() const { return file_ != -1; }
    void release();

  private:
    std::intptr_t file_ = -1;
    long holder_ = 0;
};

}  // namespace platform
