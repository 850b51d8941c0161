// The DOS drives' host directories: CULLWARD_DRIVE_X names the directory
// drive X stands for. A name is mapped onto one on its way in, and a host
// path back to its DOS name for the lines that name it.
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/dos_path.h"
#include "platform/link_trust.h"
#include "platform/posix/dos_lookup.h"
#include "platform/posix/trusted_walk.h"

namespace platform::detail {
namespace {

// The host directory a DOS drive letter stands for, without trailing
// slashes; false when the drive has no mapping.
bool driveRoot(char letter, std::string& root) {
    char variable[] = "CULLWARD_DRIVE_?";
    variable[sizeof variable - 2] = foldAsciiUpper(letter);
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0')
        return false;
    root = value;
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    return true;
}

// The drive whose mapped directory holds hostPath, the longest one that
// does; false when none.
bool driveHolding(const std::string& hostPath, char& letter, std::string& root) {
    bool found = false;
    for (char drive = 'A'; drive <= 'Z'; ++drive) {
        std::string mapped;
        if (!driveRoot(drive, mapped) || hostPath.compare(0, mapped.size(), mapped) != 0)
            continue;
        const bool boundary = hostPath.size() == mapped.size() || mapped.back() == '/' ||
                              hostPath[mapped.size()] == '/';
        if (boundary && (!found || mapped.size() > root.size())) {
            found = true;
            letter = drive;
            root = std::move(mapped);
        }
    }
    return found;
}

}  // namespace

bool startOfDosName(std::string_view& dosName, std::string& root, std::string& onDrive) {
    if (startsWithDrive(dosName)) {
        if (!driveRoot(dosName[0], root))
            return false;
        onDrive = withinDrive(dosName.substr(2));
        dosName = onDrive;
    } else if (!dosName.empty() && isSeparator(dosName[0])) {
        root = "/";
    }
    return true;
}

std::string driveRootOf(const std::string& hostPath) {
    char letter = 0;
    std::string root;
    return driveHolding(hostPath, letter, root) ? root : std::string();
}

std::string dosNameOfHostPath(const std::string& hostPath) {
    char letter = 0;
    std::string root;
    if (!driveHolding(hostPath, letter, root))
        return hostPath;
    std::string name(1, letter);
    name += ':';
    std::string_view rest = std::string_view(hostPath).substr(root.size());
    if (rest.empty() || rest[0] != '/')
        name += '\\';
    for (const char c : rest)
        name += c == '/' ? '\\' : c;
    return name;
}

}  // namespace platform::detail
