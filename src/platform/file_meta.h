// A file's owner, group, mode, inode flags or attributes and extended
// attributes (its ACL among them), read so that a file the run removes can
// be made again exactly as it was.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

struct FileMeta {
    uint32_t uid = 0;
    uint32_t gid = 0;
    uint32_t mode = 0;        // the permission bits (posix), 0 on Windows
    uint32_t attributes = 0;  // posix: FS_IOC_GETFLAGS; windows: FILE_ATTRIBUTE_*
    std::vector<std::pair<std::string, std::string>> xattrs;  // name, value
};

// The meta of the regular file dosName names (never through a link another
// account owns, as every open); false with errno when it cannot be read.
bool readFileMeta(std::string_view dosName, FileMeta& meta);

}  // namespace platform
