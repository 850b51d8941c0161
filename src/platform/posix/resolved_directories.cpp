// The memo of the DOS-name walk (dos_names.cpp): the directories it resolved last.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/posix/dos_lookup.h"

namespace platform::detail {
namespace {

// The directories of the last few names resolved, by their DOS spelling,
// each directory on the way too: a scan opens the same area's files message
// after message, and a GLOBAL walk goes from area to area under one root,
// and walking every component each time cost a stat per component per open.
// A directory taken from here is not looked at again when the name found in
// it exists (its lstat could not have succeeded otherwise); when the name is
// missing, the directory is checked and, if it is gone, resolved afresh.
struct ResolvedDirectory {
    std::string key;  // the drive's host root, a NUL, and the DOS directory part
    std::string hostPath;
    uint64_t lastUse = 0;
};
constexpr std::size_t RESOLVED_DIRECTORIES = 8;
std::array<ResolvedDirectory, RESOLVED_DIRECTORIES> gResolvedDirectories;
uint64_t gResolvedUses = 0;

std::string directoryKey(const std::string& root, std::string_view dirPart) {
    std::string key = root;
    key.push_back('\0');
    key.append(dirPart);
    return key;
}

// Compared piece by piece, the key is never built: a header file's open
// asks for its directory and each one above it until one is known.
bool isKeyOf(const std::string& key, const std::string& root, std::string_view dirPart) {
    return key.size() == root.size() + 1 + dirPart.size() &&
           key.compare(0, root.size(), root) == 0 && key[root.size()] == '\0' &&
           key.compare(root.size() + 1, dirPart.size(), dirPart) == 0;
}

}  // namespace

const std::string* cachedDirectory(const std::string& root, std::string_view dirPart) {
    for (ResolvedDirectory& dir : gResolvedDirectories) {
        if (!dir.key.empty() && isKeyOf(dir.key, root, dirPart)) {
            dir.lastUse = ++gResolvedUses;
            return &dir.hostPath;
        }
    }
    return nullptr;
}

void rememberDirectory(const std::string& root, std::string_view dirPart,
                       const std::string& hostPath) {
    ResolvedDirectory* slot = &gResolvedDirectories[0];
    for (ResolvedDirectory& dir : gResolvedDirectories) {
        if (dir.lastUse < slot->lastUse)
            slot = &dir;
    }
    *slot = {directoryKey(root, dirPart), hostPath, ++gResolvedUses};
}

void forgetDirectory(const std::string& root, std::string_view dirPart) {
    const std::string key = directoryKey(root, dirPart);
    for (ResolvedDirectory& dir : gResolvedDirectories) {
        if (dir.key == key)
            dir = {};
    }
}

void clearResolvedDirectories() {
    gResolvedDirectories = {};
    gResolvedUses = 0;
}

}  // namespace platform::detail
