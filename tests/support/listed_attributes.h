// A file's extended attributes as the file system lists them (POSIX only),
// for the tests that check the ones a new file was given.
#pragma once

#include <sys/types.h>
#include <sys/xattr.h>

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

}  // namespace testsupport
