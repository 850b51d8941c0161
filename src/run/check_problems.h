// What `cullward --check` says, in the form compilers use, so that an
// editor can jump to each line: "FILE:LINE: error: what" or
// "FILE:LINE: warning: what" (and "note:" for what follows from one), FILE
// the host path the DOS name leads to.
#pragma once

#include <cstdio>
#include <string>

class CheckProblems {
  public:
    explicit CheckProblems(std::FILE* out) : out_(out) {}
    void error(const std::string& dosFile, int line, const std::string& what);
    void warning(const std::string& dosFile, int line, const std::string& what);
    // What follows from a problem already said; counted as neither.
    void note(const std::string& dosFile, int line, const std::string& what);
    int errors() const { return errors_; }
    int warnings() const { return warnings_; }
    // "no problems found", "1 error found", "2 errors and 1 warning found".
    std::string summary() const;

  private:
    void say(const std::string& dosFile, int line, const char* kind, const std::string& what);
    std::FILE* out_;
    int errors_ = 0;
    int warnings_ = 0;
};

// The file as an editor opens it: the host path the DOS name leads to, or
// the name as given where it leads nowhere.
std::string checkedFileName(const std::string& dosName);
