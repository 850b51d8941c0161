#include "platform/dos_path.h"

#include <vector>

namespace platform::detail {
namespace {

bool isSeparator(char c) {
    return c == '\\' || c == '/';
}

}  // namespace

std::string withinDrive(std::string_view rest) {
    std::vector<std::string_view> kept;
    std::size_t pos = 0;
    while (pos <= rest.size()) {
        std::size_t end = pos;
        while (end < rest.size() && !isSeparator(rest[end]))
            ++end;
        const std::string_view component = rest.substr(pos, end - pos);
        pos = end + 1;
        if (component.empty() || component == ".")
            continue;
        if (component == "..") {
            if (!kept.empty())
                kept.pop_back();
            continue;
        }
        kept.push_back(component);
    }
    std::string name;
    for (const std::string_view component : kept) {
        name += '\\';
        name += component;
    }
    if (!kept.empty() && !rest.empty() && isSeparator(rest.back()))
        name += '\\';
    return name;
}

}  // namespace platform::detail
