#include "platform/posix/file_systems.h"

#include <linux/magic.h>
#include <sys/vfs.h>

#include <array>
#include <cstdint>

#include "platform/files.h"
#include "platform/files_internal.h"

namespace platform {
namespace {

// Not in the kernel's list of magic numbers: ZFS is built apart from it.
constexpr uint32_t ZFS_SUPER_MAGIC = 0x2FC12FC1;

// EXT4_SUPER_MAGIC is the same number for ext2 and ext3.
constexpr std::array<uint32_t, 6> LOCAL_TYPES = {
    EXT4_SUPER_MAGIC, XFS_SUPER_MAGIC, BTRFS_SUPER_MAGIC,
    F2FS_SUPER_MAGIC, TMPFS_MAGIC,     ZFS_SUPER_MAGIC,
};

}  // namespace

bool isLocalFileSystemType(unsigned long type) {
    // f_type is a signed word on some machines: only its low 32 bits count.
    const auto magic = static_cast<uint32_t>(type);
    for (const uint32_t local : LOCAL_TYPES) {
        if (magic == local)
            return true;
    }
    return false;
}

bool onLocalFileSystem(int fd) {
    if (detail::fileFaults.fileSystemType != 0)
        return isLocalFileSystemType(static_cast<unsigned long>(detail::fileFaults.fileSystemType));
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0)
        return false;
    return isLocalFileSystemType(static_cast<unsigned long>(fs.f_type));
}

namespace faults {
void fakeFileSystemType(long type) {
    detail::fileFaults.fileSystemType = type;
}
}  // namespace faults

}  // namespace platform
