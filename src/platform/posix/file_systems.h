// Which file systems tell this machine of every change made to them. On a
// local disk (or in memory) every rename and removal goes through this
// kernel, so its inotify hears of all of them. A network file system (NFS,
// SMB, 9P, Ceph, AFS) is changed by other clients and by the server, and a
// FUSE one by a daemon with paths of its own, all behind the kernel's back:
// a file replaced there through another path raises no event here.
#pragma once

#include <cstdint>

namespace platform {

// True for ext2/3/4, XFS, Btrfs, F2FS, tmpfs and ZFS (a statfs f_type).
// Every other type, known or not, is taken for one that changes unseen.
bool isLocalFileSystemType(unsigned long type);

// The same for the file system an open file lies on (fstatfs). False when
// the system cannot tell.
bool onLocalFileSystem(int fd);

// The same, remembered for the last few devices (st_dev) asked about: a
// GLOBAL walk opens one header file after another on the same disk. Only for
// what costs nothing to get wrong on a device number reused by a new mount
// meanwhile; the choice of a watch asks onLocalFileSystem afresh.
bool onLocalDevice(int fd, uint64_t device);
// The devices remembered are asked again: a mount changed under them (or a
// test gave the file systems another type).
void forgetFileSystemKinds();

}  // namespace platform
