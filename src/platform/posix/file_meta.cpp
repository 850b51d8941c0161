// A file's owner, mode, inode flags and extended attributes, all asked
// through one descriptor of the file itself, opened as every host file is.
#include "platform/file_meta.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/files.h"
#include "platform/files_internal.h"
#include "platform/posix/file_attributes.h"
#include "platform/posix/safe_open.h"

namespace platform {
namespace {

// A file system without inode flags (tmpfs of older kernels, FUSE, NFS)
// has none to keep.
uint32_t inodeFlags(int fd) {
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0)
        return 0;
    return static_cast<uint32_t>(flags);
}

int openForMeta(std::string_view dosName, struct stat& st) {
    const std::string spelled = detail::dosNameAsSpelled(dosName);
    int fd = detail::openRegular(spelled, O_RDONLY, 0, &st);
    if (fd < 0 && errno == ENOENT) {
        const std::string resolved = resolveDosName(dosName);
        if (resolved.empty() || resolved == spelled) {
            errno = ENOENT;
            return -1;
        }
        fd = detail::openRegular(resolved, O_RDONLY, 0, &st);
    }
    return fd;
}

}  // namespace

bool readFileMeta(std::string_view dosName, FileMeta& meta) {
    struct stat st {};
    const int fd = openForMeta(dosName, st);
    if (fd < 0)
        return false;
    meta.uid = static_cast<uint32_t>(st.st_uid);
    meta.gid = static_cast<uint32_t>(st.st_gid);
    meta.mode = static_cast<uint32_t>(st.st_mode & 07777);
    meta.attributes = inodeFlags(fd);
    const bool ok = detail::readAttributes(fd, meta.xattrs);
    const int err = errno;
    ::close(fd);
    errno = err;
    return ok;
}

}  // namespace platform
