// Running the probe program and other commands from the tests.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#ifndef TERM_PROBE_BINARY
#error "TERM_PROBE_BINARY must name the term_probe program"
#endif

namespace probetest {

inline const char* probeBinary() {
    return TERM_PROBE_BINARY;
}

struct CommandResult {
    int status = -1;  // exit code, or -1 when it did not exit normally
    std::string output;
};

// Runs a shell command, collecting its stdout (and stderr when asked).
inline CommandResult runCommand(const std::string& command, bool withStderr = true) {
    CommandResult result;
    const std::string full = command + (withStderr ? " 2>&1" : "");
    FILE* pipe = popen(full.c_str(), "r");
    if (pipe == nullptr)
        return result;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;)
        result.output.append(buf, n);
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

inline std::string shellQuote(const std::string& text) {
    std::string out = "'";
    for (const char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out.push_back(c);
        }
    }
    return out + "'";
}

// Polls until the condition holds or the time is up: waiting for another
// process, never a fixed sleep.
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 10000) {
    for (int waited = 0; waited <= timeoutMs; waited += 20) {
        if (condition())
            return true;
        usleep(20 * 1000);
    }
    return condition();
}

}  // namespace probetest
