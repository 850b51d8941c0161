// What a replacing file does alike on every system; each system's backend
// makes, writes, commits and discards it.
#include "platform/replacing_file.h"

namespace platform {

ReplacingFile::~ReplacingFile() {
    discard();
}

bool ReplacingFile::isOpen() const {
    return open_;
}

}  // namespace platform
