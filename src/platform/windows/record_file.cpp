// The Windows side of the record file, over a Win32 handle kept as a C
// runtime descriptor (the layer's interface holds an int): the open, the
// look through the name, and the transfers, each one positioned read or
// write.
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "platform/files.h"
#include "platform/files_internal.h"
#include "platform/name_watch.h"
#include "platform/system_calls.h"
#include "platform/windows/win_files.h"

namespace platform {
namespace {

HANDLE handleOf(int fd) {
    return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

}  // namespace

bool RecordFile::open(std::string_view dosName, bool readOnly) {
    close();
    const std::string path = resolveDosName(dosName);
    if (path.empty())
        return false;  // errno says why
    // Never created: a missing header file is an error, never an empty area.
    const HANDLE h = detail::systemCalls.openRecord(path, readOnly);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    detail::FileIdentity id;
    fd_ = detail::identityOf(h, id) ? ::_open_osfhandle(reinterpret_cast<intptr_t>(h), 0) : -1;
    if (fd_ < 0) {
        ::CloseHandle(h);
        errno = EIO;
        return false;
    }
    pos_ = 0;
    path_ = path;
    device_ = id.volume;
    inode_ = id.index;
    return true;
}

// What the name leads to now, by volume serial and file index (a reparse
// point at the name is not followed, and is not this file). When it is the
// open file, its length is the open file's: one question answers both.
bool RecordFile::nameLeadsHere(int64_t& length) const {
    detail::FileIdentity named;
    if (!detail::systemCalls.recordIdentityAtName(path_, named))
        return false;
    length = named.size;
    return named.volume == device_ && named.index == inode_;
}

// Asked before every record's write. Windows has no watch that tells of a
// change without a question (NameWatch stays unarmed here), so the name is
// looked up before each write: one open of its attributes, the price of
// never writing into a file the host BBS has renamed away.
bool RecordFile::stillHolds(int64_t recordStart) const {
    if (fd_ < 0)
        return false;
    return holdsThroughName(recordStart + static_cast<int64_t>(RECORD_SIZE));
}

namespace detail {

int64_t recordFileLength(int fd) {
    LARGE_INTEGER size{};
    if (::GetFileSizeEx(handleOf(fd), &size) == 0)
        return -1;
    return static_cast<int64_t>(size.QuadPart);
}

void closeRecordFile(int fd) {
    ::_close(fd);
}

}  // namespace detail
}  // namespace platform
