#include "platform/dos_path.h"

#include <string>
#include <string_view>

namespace platform::detail {

// Built in one pass: a dot-dot takes the last kept component off the end
// again. Every open of a host file goes through here.
std::string withinDrive(std::string_view rest) {
    std::string name;
    name.reserve(rest.size() + 1);
    std::size_t pos = 0;
    while (pos <= rest.size()) {
        std::size_t end = pos;
        while (end < rest.size() && !isDosSeparator(rest[end]))
            ++end;
        const std::string_view component = rest.substr(pos, end - pos);
        pos = end + 1;
        if (component.empty() || component == ".")
            continue;
        if (component == "..") {
            // Components hold no separator: the last one starts at the last.
            if (!name.empty())
                name.erase(name.rfind('\\'));
            continue;
        }
        name += '\\';
        name += component;
    }
    if (!name.empty() && !rest.empty() && isDosSeparator(rest.back()))
        name += '\\';
    return name;
}

}  // namespace platform::detail
