// The table of system calls as the system makes them: the entries every
// system has, and the system's own.
#include "platform/system_calls.h"

namespace platform::detail {
namespace {

constexpr SystemCalls SYSTEM = {
    OWN_CALLS,
    system::read,
    system::write,
    system::close,
    system::flushData,
    system::flushFileSystem,
    system::recordTransfer,
    system::flushRecords,
};

}  // namespace

const SystemCalls SYSTEM_CALLS = SYSTEM;
SystemCalls systemCalls = SYSTEM;

}  // namespace platform::detail
