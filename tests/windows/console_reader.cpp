// Runs a program in this process's own console and reads the console back
// with ReadConsoleOutputW: the screen as it stands once it shows `needle`
// and has stayed the same for a while (an alert's pause), and the screen the
// program leaves at its end. Written as the console model dump writes its
// cells (25 rows of 80 "GLYPH:ATTR"), so the two can be compared as text.
//   console_reader.exe OUTFILE NEEDLE PROGRAM [ARGS...]
// With CONSOLE_READER_BREAK set, it presses Ctrl-C in the console once the
// screen with the needle is read (the reader itself ignores it).
// Exits with the program's exit code (or 100 when it could not be run).
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

constexpr SHORT WIDTH = 80;
constexpr SHORT HEIGHT = 25;
constexpr DWORD POLL_MS = 100;
constexpr int STABLE_POLLS = 5;

using Screen = std::vector<CHAR_INFO>;

bool readScreen(HANDLE console, Screen& screen) {
    screen.assign(WIDTH * HEIGHT, CHAR_INFO{});
    SMALL_RECT region{0, 0, WIDTH - 1, HEIGHT - 1};
    return ReadConsoleOutputW(console, screen.data(), COORD{WIDTH, HEIGHT}, COORD{0, 0}, &region) !=
           0;
}

bool sameScreen(const Screen& a, const Screen& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].Char.UnicodeChar != b[i].Char.UnicodeChar || a[i].Attributes != b[i].Attributes)
            return false;
    }
    return true;
}

bool shows(const Screen& screen, const std::wstring& needle) {
    std::wstring text;
    for (const CHAR_INFO& cell : screen)
        text.push_back(cell.Char.UnicodeChar);
    return text.find(needle) != std::wstring::npos;
}

void writeScreen(FILE* out, const char* title, const Screen& screen) {
    std::fprintf(out, "%s\n", title);
    for (int row = 0; row < HEIGHT; ++row) {
        for (int col = 0; col < WIDTH; ++col) {
            const CHAR_INFO& cell = screen[static_cast<std::size_t>(row * WIDTH + col)];
            std::fprintf(out, "%s%04X:%02X", col == 0 ? "" : " ",
                         static_cast<unsigned>(cell.Char.UnicodeChar), cell.Attributes & 0x7F);
        }
        std::fprintf(out, "\n");
    }
}

std::wstring commandLine(int argc, wchar_t** argv, int from) {
    std::wstring line;
    for (int i = from; i < argc; ++i) {
        if (!line.empty())
            line += L' ';
        line += L'"';
        line += argv[i];
        line += L'"';
    }
    return line;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: console_reader OUTFILE NEEDLE PROGRAM [ARGS...]\n");
        return 100;
    }
    const HANDLE console =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (console == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "console_reader: no console\n");
        return 100;
    }
    std::wstring line = commandLine(argc, argv, 3);
    STARTUPINFOW start{};
    start.cb = sizeof start;
    PROCESS_INFORMATION child{};
    if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start,
                       &child) == 0) {
        std::fprintf(stderr, "console_reader: cannot run the program (%lu)\n", GetLastError());
        return 100;
    }
    const std::wstring needle = argv[2];
    const bool breakAfter = _wgetenv(L"CONSOLE_READER_BREAK") != nullptr;
    if (breakAfter)
        SetConsoleCtrlHandler(nullptr, TRUE);
    Screen paused;
    Screen last;
    Screen now;
    int stable = 0;
    while (WaitForSingleObject(child.hProcess, POLL_MS) == WAIT_TIMEOUT) {
        if (!paused.empty() || !readScreen(console, now))
            continue;
        stable = sameScreen(now, last) && shows(now, needle) ? stable + 1 : 0;
        last = now;
        if (stable >= STABLE_POLLS) {
            paused = now;
            if (breakAfter)
                GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
        }
    }
    DWORD code = 100;
    GetExitCodeProcess(child.hProcess, &code);
    Screen final;
    readScreen(console, final);
    FILE* out = _wfopen(argv[1], L"wb");
    if (out == nullptr)
        return 100;
    if (!paused.empty())
        writeScreen(out, "PAUSE", paused);
    writeScreen(out, "FINAL", final);
    std::fclose(out);
    return static_cast<int>(code);
}
