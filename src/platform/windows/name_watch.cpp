// Windows has no notice of a changed path that costs nothing while nothing
// happens (a change notification is a handle to ask, one system call per
// question, and tells nothing of renames of the directories above). So the
// watch stays unarmed, and its users look the name up before every write.
#include "platform/name_watch.h"

namespace platform {

NameWatch::NameWatch(const std::string&) {}

NameWatch::~NameWatch() = default;

bool NameWatch::changed() {
    return true;
}

}  // namespace platform
