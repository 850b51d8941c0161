// A tree of files as an undo must give it back, and what differs between
// two such trees.
#include "faults/tree_snapshot.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cstdio>
#include <vector>

namespace faults {
namespace {

// Every file under dir (TOLVANE, the program's own, aside) with what an
// undo must give back: its bytes, owner, group, mode and extended
// attributes (the ACL among them).
void snapshotInto(const std::string& dir, const std::string& relative,
                  std::map<std::string, std::string>& files) {
    DIR* listing = ::opendir(dir.c_str());
    if (listing == nullptr)
        return;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name != "." && name != ".." && !(relative.empty() && name == "TOLVANE"))
            names.push_back(name);
    }
    ::closedir(listing);
    for (const std::string& name : names) {
        const std::string path = dir + "/" + name;
        const std::string shown = relative + name;
        struct stat st {};
        ASSERT_EQ(::lstat(path.c_str(), &st), 0);
        std::string& info = files[shown];
        info = "mode " + std::to_string(st.st_mode) + " owner " + std::to_string(st.st_uid) + ":" +
               std::to_string(st.st_gid);
        std::string list(4096, '\0');
        const ssize_t listed = ::llistxattr(path.c_str(), list.data(), list.size());
        for (ssize_t at = 0; listed > 0 && at < listed;) {
            const std::string attr(list.data() + at);
            std::string value(65536, '\0');
            const ssize_t got = ::lgetxattr(path.c_str(), attr.c_str(), value.data(), value.size());
            value.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
            info += " " + attr + "=" + value;
            at += static_cast<ssize_t>(attr.size()) + 1;
        }
        if (S_ISDIR(st.st_mode)) {
            snapshotInto(path, shown + "/", files);
        } else {
            std::FILE* in = std::fopen(path.c_str(), "rb");
            ASSERT_NE(in, nullptr);
            std::string bytes;
            char buffer[4096];
            std::size_t got = 0;
            while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0)
                bytes.append(buffer, got);
            std::fclose(in);
            info += " bytes " + bytes;
        }
    }
}

}  // namespace

std::map<std::string, std::string> treeSnapshot(const std::string& dir) {
    std::map<std::string, std::string> files;
    snapshotInto(dir, "", files);
    return files;
}

// The files whose names, bytes, owners, modes or attributes differ, for a
// failure's message (the whole trees would bury it).
std::string treeDifferences(const std::map<std::string, std::string>& now,
                            const std::map<std::string, std::string>& expected) {
    std::string names;
    for (const auto& [name, info] : expected) {
        const auto found = now.find(name);
        if (found == now.end())
            names += " missing:" + name;
        else if (found->second != info)
            names += " changed:" + name;
    }
    for (const auto& [name, info] : now) {
        if (expected.count(name) == 0)
            names += " new:" + name;
    }
    return names;
}

}  // namespace faults
