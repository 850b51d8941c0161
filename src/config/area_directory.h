// The host's area directory (GTMDIR.BBS), read line by line for GLOBAL
// blocks: each line that names an area gives its directory and description.
#pragma once

#include <optional>
#include <string>

#include "platform/files.h"

struct AreaLine {
    std::string path;         // as written, whole however long
    std::string description;  // empty when the line has none
    int line = 0;             // its line in the file, from 1
};

// bbsRoot + "TOLVANE\$$CW$$.$$$": where the copy that is read is made, and
// what the exit handler deletes.
std::string workingCopyPath(const std::string& bbsRoot);

class AreaDirectory {
  public:
    // Opens the directory file for reading through a working copy, so the
    // host may rewrite its own file while a long walk goes on; where no copy
    // can be made the file itself is read. False when it cannot be opened.
    bool open(const std::string& directoryPath, const std::string& bbsRoot);
    // The file itself, no copy made: for a check that must change nothing.
    bool openInPlace(const std::string& directoryPath);
    // The next line that names an area; nothing once the file has ended.
    std::optional<AreaLine> next();
    // True once a read of the file failed, which next() took as its end.
    bool readFailed() const { return in_.hasError(); }

  private:
    platform::TextStream in_;
    int nextLine_ = 1;
};
