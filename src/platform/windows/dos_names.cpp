// DOS names on Windows are at home: "C:\BBS\AREA1\MESSAGE.CTL" is that very
// file, unless CULLWARD_DRIVE_C names the host folder the DOS drive stands
// for (DOSBox mounting D:\retro\bbs as its C:). The file system already
// ignores case, so each name is used as spelled; "." and ".." are worked out
// on the name, as DOS does, so that ".." never climbs out of a mapped drive.
// A name's bytes are code page 437; a component that holds bytes above 0x7F
// and also forms UTF-8 is looked for under that reading only where the code
// page 437 one finds nothing, and refused when both find different files.
// The host path given back is UTF-8 throughout.
#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ascii.h"
#include "platform/dos_path.h"
#include "platform/files.h"
#include "platform/files_internal.h"
#include "platform/link_trust.h"
#include "platform/name_readings.h"
#include "platform/windows/win_files.h"

namespace platform {
namespace {

using detail::isDosSeparator;

// The folder CULLWARD_DRIVE_X names, read wide so that any folder name works.
bool mappedRoot(char letter, std::string& root) {
    wchar_t variable[] = L"CULLWARD_DRIVE_?";
    variable[sizeof variable / sizeof variable[0] - 2] =
        static_cast<wchar_t>(foldAsciiUpper(letter));
    const wchar_t* value = ::_wgetenv(variable);
    if (value == nullptr || *value == L'\0')
        return false;
    root = detail::utf8FromWide(value);
    while (root.size() > 1 && isDosSeparator(root.back()) && root[root.size() - 2] != ':')
        root.pop_back();
    if (!root.empty() && isDosSeparator(root.back()))
        root.pop_back();
    return true;
}

std::string backslashed(std::string_view name) {
    std::string out(name);
    for (char& c : out) {
        if (c == '/')
            c = '\\';
    }
    return out;
}

// A component that reads two ways put after `path` (which ends where the
// component begins) under the reading that finds a file, its code page 437
// one when neither does; false when both find one and not the same.
bool appendEitherReading(std::string& path, std::string_view component) {
    std::string first = path + detail::codePage437Reading(component);
    if (!detail::isUtf8(component)) {
        path = std::move(first);
        return true;
    }
    std::string second = path + std::string(component);
    detail::FileIdentity firstId;
    detail::FileIdentity secondId;
    const bool firstFound = detail::identityOfName(first, firstId);
    const bool secondFound = detail::identityOfName(second, secondId);
    if (firstFound && secondFound && !(firstId == secondId)) {
        detail::refuseAmbiguousName(std::move(first), std::move(second));
        return false;
    }
    path = firstFound || !secondFound ? std::move(first) : std::move(second);
    return true;
}

// `rest` put after `root` component by component, each under its reading;
// "" with errno set when a component is refused, and "" with ENOENT for
// an empty name.
std::string withReadings(std::string root, std::string_view rest) {
    if (root.empty() && rest.empty())
        errno = ENOENT;
    if (!detail::readsTwoWays(rest))
        return root + std::string(rest);
    std::string path = std::move(root);
    std::size_t pos = 0;
    while (pos < rest.size()) {
        if (isDosSeparator(rest[pos])) {
            path.push_back(rest[pos++]);
            continue;
        }
        std::size_t end = pos;
        while (end < rest.size() && !isDosSeparator(rest[end]))
            ++end;
        const std::string_view component = rest.substr(pos, end - pos);
        if (!detail::readsTwoWays(component))
            path.append(component);
        else if (!appendEitherReading(path, component))
            return "";
        pos = end;
    }
    return path;
}

}  // namespace

std::string resolveDosName(std::string_view dosName) {
    if (detail::startsWithDrive(dosName)) {
        std::string root;
        if (!mappedRoot(dosName[0], root)) {
            root.assign(1, foldAsciiUpper(dosName[0]));
            root += ':';
        }
        return withReadings(std::move(root), detail::withinDrive(dosName.substr(2)));
    }
    return withReadings("", backslashed(dosName));
}

// Every drive letter is the host's own: there is no drive without a mapping.
std::string unmappedDriveNote() {
    return "";
}

void clearNameCache() {}

namespace {

// The drive whose mapped folder starts hostPath, the longest one that does.
bool driveHolding(const std::string& hostPath, char& letter, std::string& root) {
    bool found = false;
    for (char drive = 'A'; drive <= 'Z'; ++drive) {
        std::string mapped;
        if (!mappedRoot(drive, mapped) || mapped.empty() ||
            hostPath.compare(0, mapped.size(), mapped) != 0)
            continue;
        const bool boundary = hostPath.size() == mapped.size() || isDosSeparator(mapped.back()) ||
                              isDosSeparator(hostPath[mapped.size()]);
        if (boundary && (!found || mapped.size() > root.size())) {
            found = true;
            letter = drive;
            root = std::move(mapped);
        }
    }
    return found;
}

}  // namespace

std::string detail::mappedRootOf(const std::string& hostPath) {
    char letter = 0;
    std::string root;
    return driveHolding(hostPath, letter, root) ? root : std::string();
}

std::string detail::dosNameOfHostPath(const std::string& hostPath) {
    char letter = 0;
    std::string root;
    if (!driveHolding(hostPath, letter, root))
        return backslashed(hostPath);
    std::string name(1, letter);
    name += ':';
    const std::string rest = backslashed(hostPath.substr(root.size()));
    if (rest.empty() || rest[0] != '\\')
        name += '\\';
    return name + rest;
}

namespace detail {

void splitHostPath(const std::string& hostPath, std::string& dir, std::string& name) {
    const std::size_t slash = hostPath.find_last_of("\\/");
    if (slash == std::string::npos) {
        dir.clear();
        name = hostPath;
        return;
    }
    dir = hostPath.substr(0, slash == 2 && hostPath[1] == ':' ? 3 : slash);
    name = hostPath.substr(slash + 1);
}

// No listings are kept, so there is nothing to bring up to date.
NameChangeNote::NameChangeNote(const std::string&) {}

void NameChangeNote::done() {}

}  // namespace detail
}  // namespace platform
