// A temporary tree mapped as drive C:, with a clean name cache and no
// faults switched on, for the file layer's tests.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "platform/files.h"
#include "support/file_faults.h"
#include "support/test_platform.h"

namespace filetest {

// Sets (or, with nullptr, removes) an environment variable for a scope.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name))
            saved_ = old;
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (saved_) {
            ::setenv(name_.c_str(), saved_->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name_;
    std::optional<std::string> saved_;
};

// Puts a directory's modification time an hour back, as for a message area
// that was last changed well before the run.
inline void ageDirectory(const std::string& path) {
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    const timespec times[2] = {{st.st_mtim.tv_sec - 3600, 0}, {st.st_mtim.tv_sec - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Undoes the change of a directory's modification time, as when another
// program changes it within the same tick of the file system clock.
class KeepModificationTime {
  public:
    explicit KeepModificationTime(std::string path) : path_(std::move(path)) {
        EXPECT_EQ(::stat(path_.c_str(), &st_), 0);
    }
    ~KeepModificationTime() {
        const timespec times[2] = {st_.st_atim, st_.st_mtim};
        EXPECT_EQ(::utimensat(AT_FDCWD, path_.c_str(), times, 0), 0);
    }
    KeepModificationTime(const KeepModificationTime&) = delete;
    KeepModificationTime& operator=(const KeepModificationTime&) = delete;

  private:
    std::string path_;
    struct stat st_ {};
};

class DriveTest : public ::testing::Test {
  protected:
    DriveTest() : drive_("CULLWARD_DRIVE_C", tmp.path().c_str()) {}
    void SetUp() override {
        platform::clearNameCache();
        filefaults::reset();
    }
    void TearDown() override {
        filefaults::reset();
        platform::clearNameCache();
    }

    testsupport::TempDir tmp;

  private:
    ScopedEnv drive_;
};

}  // namespace filetest
