// A file's extended attributes as the file system lists them, and the
// output of the system's own tools (setfacl, getfacl, chattr), for the tests
// that check the meta a new file was given (POSIX only).
#pragma once

#include <sys/types.h>
#include <sys/xattr.h>

#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

using Attributes = std::vector<std::pair<std::string, std::string>>;

// Every attribute listed for the file at path (no link followed) with its
// value, in the order listed.
inline Attributes attributesOf(const std::string& path) {
    Attributes all;
    std::string names(64 * 1024, '\0');
    const ssize_t listed = ::llistxattr(path.c_str(), names.data(), names.size());
    for (std::size_t at = 0; listed > 0 && at < static_cast<std::size_t>(listed);) {
        const std::string name(names.c_str() + at);
        std::string value(64 * 1024, '\0');
        const ssize_t got = ::lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
        value.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
        all.emplace_back(name, value);
        at += name.size() + 1;
    }
    return all;
}

// A command's standard output, or nullopt when it did not end with 0.
inline std::optional<std::string> output(const std::string& command) {
    FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr)
        return std::nullopt;
    std::string out;
    char buf[512];
    for (std::size_t got; (got = std::fread(buf, 1, sizeof buf, pipe)) > 0;)
        out.append(buf, got);
    return ::pclose(pipe) == 0 ? std::optional(out) : std::nullopt;
}

}  // namespace testsupport
