#include "platform/posix/file_systems.h"

#include <linux/magic.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/system_calls.h"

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
    long type = 0;
    if (detail::systemCalls.fileSystemType(fd, type) != 0)
        return false;
    return isLocalFileSystemType(static_cast<unsigned long>(type));
}

namespace {

struct DeviceKind {
    uint64_t device = 0;
    bool local = false;
    bool known = false;
};
std::array<DeviceKind, 4> gDeviceKinds;
std::size_t gNextDeviceKind = 0;

}  // namespace

bool onLocalDevice(int fd, uint64_t device) {
    for (const DeviceKind& kind : gDeviceKinds) {
        if (kind.known && kind.device == device)
            return kind.local;
    }
    const bool local = onLocalFileSystem(fd);
    gDeviceKinds[gNextDeviceKind] = {device, local, true};
    gNextDeviceKind = (gNextDeviceKind + 1) % gDeviceKinds.size();
    return local;
}

void forgetFileSystemKinds() {
    gDeviceKinds = {};
    gNextDeviceKind = 0;
}

}  // namespace platform
