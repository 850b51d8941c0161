// The drives a name was asked for on that have no mapping: nothing on them
// could be opened, and the note at exit says which variable to set.
#include <string>

#include "platform/ascii.h"
#include "platform/files.h"
#include "platform/posix/dos_lookup.h"

namespace platform {
namespace {

// Drives a name was asked for without a mapping, for the note at exit.
std::string gUnmappedDrives;

}  // namespace

namespace detail {

void noteUnmappedDrive(char letter) {
    const char drive = foldAsciiUpper(letter);
    if (gUnmappedDrives.find(drive) == std::string::npos)
        gUnmappedDrives.push_back(drive);
}

}  // namespace detail

std::string unmappedDriveNote() {
    std::string note;
    for (const char drive : gUnmappedDrives) {
        note += "cullward: drive ";
        note += drive;
        note += ": has no mapping, so nothing on it could be opened; set CULLWARD_DRIVE_";
        note += drive;
        note += " to the directory that stands for it\n";
    }
    return note;
}

namespace detail {

void clearUnmappedDrives() {
    gUnmappedDrives.clear();
}

}  // namespace detail
}  // namespace platform
