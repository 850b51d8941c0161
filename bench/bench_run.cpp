// Runs one program once and reports what it cost: wall time, CPU time, peak
// resident memory (ru_maxrss from wait4) and the bytes it wrote to its output.
//
//   cw-bench-run [--pty COLSxROWS | --inherit] [--stdin pipe|null] [--save FILE]
//                [--result FILE] -- PROGRAM ARGS...
//
// Headless (the default): stdout is a pipe that is read as fast as it fills.
// With --pty the program runs on a pseudo-terminal of the given size whose
// master side is drained as fast as possible, so the program sees a real
// terminal and pays for drawing, never for a slow terminal emulator.
// --stdin pipe (the default in headless mode) gives it a pipe that stays open
// and empty: the key poll finds nothing, as on a terminal nobody types on.
// With --inherit the program gets this driver's own stdin, stdout and stderr:
// started inside a terminal emulator (a tmux pane), it draws on that
// terminal at the speed the emulator takes it. Its output is not counted.
//
// One line, on stdout or (--result) written to FILE once the run is over:
// wall_ms user_ms sys_ms maxrss_kb exit_code output_bytes
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Options {
    bool pty = false;
    bool inherit = false;
    unsigned short cols = 80, rows = 25;
    bool stdinNull = false;
    std::string savePath;
    std::string resultPath;
    std::vector<char*> command;  // null-terminated for execvp
};

struct Outcome {
    double wallMs = 0;
    rusage usage{};
    int status = 0;
    long long outputBytes = 0;
};

[[noreturn]] void usage() {
    std::fprintf(stderr,
                 "usage: cw-bench-run [--pty COLSxROWS | --inherit] [--stdin pipe|null] "
                 "[--save FILE] [--result FILE] -- PROGRAM ARGS...\n");
    std::exit(2);
}

double nowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double toMs(const timeval& tv) {
    return static_cast<double>(tv.tv_sec) * 1e3 + static_cast<double>(tv.tv_usec) / 1e3;
}

Options parseOptions(int argc, char** argv) {
    Options options;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        if (arg == "--") {
            ++i;
            break;
        }
        if (arg == "--pty" && i + 1 < argc) {
            options.pty = true;
            unsigned cols = 0, rows = 0;
            if (std::sscanf(argv[++i], "%ux%u", &cols, &rows) != 2 || cols == 0 || rows == 0)
                usage();
            options.cols = static_cast<unsigned short>(cols);
            options.rows = static_cast<unsigned short>(rows);
        } else if (arg == "--stdin" && i + 1 < argc) {
            const std::string_view kind(argv[++i]);
            if (kind != "pipe" && kind != "null")
                usage();
            options.stdinNull = kind == "null";
        } else if (arg == "--inherit") {
            options.inherit = true;
        } else if (arg == "--save" && i + 1 < argc) {
            options.savePath = argv[++i];
        } else if (arg == "--result" && i + 1 < argc) {
            options.resultPath = argv[++i];
        } else {
            usage();
        }
    }
    for (; i < argc; ++i)
        options.command.push_back(argv[i]);
    if (options.command.empty() || (options.pty && options.inherit))
        usage();
    options.command.push_back(nullptr);
    return options;
}

[[noreturn]] void execCommand(const Options& options) {
    execvp(options.command[0], options.command.data());
    std::fprintf(stderr, "cw-bench-run: cannot run %s: %s\n", options.command[0],
                 std::strerror(errno));
    _exit(127);
}

// Reads fd until it ends (EOF, or EIO once a pty's last slave closed), keeping
// a copy when asked. Returns the bytes read.
long long drain(int fd, FILE* save) {
    std::vector<char> buf(1 << 16);
    long long total = 0;
    for (;;) {
        const ssize_t n = read(fd, buf.data(), buf.size());
        if (n > 0) {
            total += n;
            if (save != nullptr)
                std::fwrite(buf.data(), 1, static_cast<std::size_t>(n), save);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return total;
    }
}

Outcome finish(pid_t pid, double startMs, Outcome outcome) {
    while (wait4(pid, &outcome.status, 0, &outcome.usage) < 0) {
        if (errno != EINTR) {
            std::perror("cw-bench-run: wait4");
            std::exit(2);
        }
    }
    outcome.wallMs = nowMs() - startMs;
    return outcome;
}

Outcome runOnPty(const Options& options, FILE* save) {
    winsize size{};
    size.ws_col = options.cols;
    size.ws_row = options.rows;
    int master = -1;
    const double start = nowMs();
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) {
        std::perror("cw-bench-run: forkpty");
        std::exit(2);
    }
    if (pid == 0)
        execCommand(options);
    Outcome outcome;
    outcome.outputBytes = drain(master, save);
    close(master);
    return finish(pid, start, outcome);
}

Outcome runInherited(const Options& options) {
    const double start = nowMs();
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("cw-bench-run: fork");
        std::exit(2);
    }
    if (pid == 0)
        execCommand(options);
    return finish(pid, start, Outcome{});
}

Outcome runHeadless(const Options& options, FILE* save) {
    std::array<int, 2> out{}, in{};
    if (pipe2(out.data(), O_CLOEXEC) != 0 || pipe2(in.data(), O_CLOEXEC) != 0) {
        std::perror("cw-bench-run: pipe");
        std::exit(2);
    }
    const double start = nowMs();
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("cw-bench-run: fork");
        std::exit(2);
    }
    if (pid == 0) {
        const int keys = options.stdinNull ? open("/dev/null", O_RDONLY) : in[0];
        dup2(keys, STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        execCommand(options);
    }
    close(out[1]);
    close(in[0]);
    Outcome outcome;
    outcome.outputBytes = drain(out[0], save);
    close(out[0]);
    outcome = finish(pid, start, outcome);
    close(in[1]);  // held open until the end: no key, and no end of input either
    return outcome;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parseOptions(argc, argv);
    FILE* save = nullptr;
    if (!options.savePath.empty()) {
        save = std::fopen(options.savePath.c_str(), "wb");
        if (save == nullptr) {
            std::perror("cw-bench-run: --save");
            return 2;
        }
    }
    const Outcome outcome = options.inherit ? runInherited(options)
                            : options.pty   ? runOnPty(options, save)
                                            : runHeadless(options, save);
    if (save != nullptr)
        std::fclose(save);
    const int exitCode =
        WIFEXITED(outcome.status) ? WEXITSTATUS(outcome.status) : 128 + WTERMSIG(outcome.status);
    FILE* result = stdout;
    if (!options.resultPath.empty()) {
        result = std::fopen(options.resultPath.c_str(), "w");
        if (result == nullptr) {
            std::perror("cw-bench-run: --result");
            return 2;
        }
    }
    std::fprintf(result, "%.3f %.3f %.3f %ld %d %lld\n", outcome.wallMs,
                 toMs(outcome.usage.ru_utime), toMs(outcome.usage.ru_stime),
                 outcome.usage.ru_maxrss, exitCode, outcome.outputBytes);
    return std::fclose(result) == 0 ? 0 : 2;
}
