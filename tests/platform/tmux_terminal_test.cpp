// The terminal display and keys in a real terminal: the probe runs in a tmux
// pane of 80x25 under several TERM values. Glyphs and colours are read back
// with capture-pane, F1-F3 are sent with send-keys (one of them typed before
// the program starts), and after the exit the terminal must be back in its
// old modes with the cursor shown.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <sstream>
#include <string>
#include <vector>

#include "ansi_screen.h"
#include "platform/cp437.h"
#include "probe_support.h"
#include "support/test_platform.h"

using namespace probetest;

namespace {

bool haveTmux() {
    return runCommand("command -v tmux >/dev/null").status == 0;
}

// A private tmux server (its own socket, no configuration), killed at the end.
class TmuxServer {
  public:
    TmuxServer() {
        static std::atomic<int> counter{0};
        socket_ = "cullward-term-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
    }
    ~TmuxServer() {
        // tmux leaves its socket file behind; take it away with the server.
        const std::string path = tmux("display-message -p '#{socket_path}'").output;
        tmux("kill-server");
        if (path.size() > 1 && path[0] == '/' && path.find(socket_) != std::string::npos) {
            unlink(path.substr(0, path.size() - 1).c_str());
        }
    }
    TmuxServer(const TmuxServer&) = delete;
    TmuxServer& operator=(const TmuxServer&) = delete;

    CommandResult tmux(const std::string& args) {
        return runCommand("tmux -L " + socket_ + " -f /dev/null " + args);
    }
    std::string capture(bool withAttributes) {
        return tmux(std::string("capture-pane -p ") + (withAttributes ? "-e " : "") + "-t probe")
            .output;
    }
    std::string format(const std::string& fmt) {
        std::string out = tmux("display-message -p -t probe " + shellQuote(fmt)).output;
        while (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    }

  private:
    std::string socket_;
};

// Runs the program once the test has typed ahead, and records the terminal's
// modes before and after it. The pane then stays open until the server goes.
const char* WRAPPER = R"(#!/bin/sh
d="$1"; t="$2"; shift 2
stty -g > "$d/before" 2>&1
: > "$d/waiting"
while [ ! -e "$d/go" ]; do sleep 0.02; done
LC_ALL=C.UTF-8 TERM="$t" "$@"
echo $? > "$d/status"
stty -g > "$d/after" 2>&1
stty -a > "$d/modes" 2>&1
: > "$d/done"
exec cat > /dev/null
)";

// What capture-pane -e gives back, as cells: each line starts on its own
// row; attributes carry over from line to line as tmux writes them.
ansitest::Screen parseCapture(const std::string& captured) {
    ansitest::Screen screen(80, 25);
    screen.strictSgr = false;
    screen.wrap = false;
    std::istringstream in(captured);
    std::string line;
    for (int row = 1; row <= 25 && std::getline(in, line); ++row) {
        screen.feed("\x1b[" + std::to_string(row) + ";1H");
        screen.feed(line);
    }
    return screen;
}

std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

std::string row(const std::string& plainCapture, int wanted) {
    std::istringstream in(plainCapture);
    std::string line;
    for (int r = 1; std::getline(in, line); ++r) {
        if (r == wanted)
            return line;
    }
    return {};
}

void expectCell(const ansitest::Screen& s, int col, int r, uint8_t cp437, int dosFg, int dosBg,
                bool blink = false) {
    const ansitest::Cell& c = s.at(col, r);
    EXPECT_EQ(c.ch, platform::CP437_GLYPHS[cp437]) << col << "," << r;
    EXPECT_EQ(c.fg, ansitest::ansiOfDosColour(dosFg)) << col << "," << r;
    EXPECT_EQ(c.bg, ansitest::ansiOfDosColour(dosBg)) << col << "," << r;
    EXPECT_EQ(c.blink, blink) << col << "," << r;
}

void checkDrawing(const ansitest::Screen& s) {
    // The framed box, white on blue, with yellow text.
    expectCell(s, 2, 2, 0xC9, 15, 1);
    for (int col = 3; col <= 30; ++col)
        expectCell(s, col, 2, 0xCD, 15, 1);
    expectCell(s, 31, 2, 0xBB, 15, 1);
    for (int r = 3; r <= 5; ++r) {
        expectCell(s, 2, r, 0xBA, 15, 1);
        expectCell(s, 31, r, 0xBA, 15, 1);
    }
    expectCell(s, 2, 6, 0xC8, 15, 1);
    expectCell(s, 31, 6, 0xBC, 15, 1);
    const std::string title = "CULLWARD PROBE";
    for (std::size_t i = 0; i < title.size(); ++i) {
        expectCell(s, 4 + static_cast<int>(i), 4, static_cast<uint8_t>(title[i]), 14, 1);
    }
    // Every foreground, every background, the blink bit.
    for (int c = 0; c < 16; ++c)
        expectCell(s, 2 + c, 8, 0xDB, c, 0);
    for (int b = 0; b < 8; ++b)
        expectCell(s, 20 + b, 8, 'X', 15, b);
    expectCell(s, 30, 8, 'B', 14, 0, true);
    // The box-drawing range, and control bytes shown as glyphs.
    for (int ch = 0xB0; ch <= 0xDF; ++ch)
        expectCell(s, 2 + ch - 0xB0, 9, uint8_t(ch), 7, 0);
    const std::vector<uint8_t> controls = {0x1B, 0x9B, 0x07, 0x84, 0x00, 0x0D,
                                           0x0A, 0x7F, 0x10, 0xFF, 'e'};
    for (std::size_t i = 0; i < controls.size(); ++i) {
        expectCell(s, 2 + static_cast<int>(i), 10, controls[i], 7, 0);
    }
}

class TmuxTerminal : public ::testing::TestWithParam<const char*> {};

TEST_P(TmuxTerminal, DrawsDecodesFunctionKeysAndRestores) {
    if (!haveTmux())
        GTEST_SKIP() << "tmux is not installed: the real-terminal checks need it";
    const std::string term = GetParam();
    testsupport::TempDir dir;
    dir.write("wrapper.sh", WRAPPER);
    ASSERT_EQ(chmod(dir.file("wrapper.sh").c_str(), 0755), 0);
    const auto exists = [&](const char* name) { return dir.exists(name); };

    TmuxServer tmux;
    const std::string command = shellQuote(dir.file("wrapper.sh")) + " " + shellQuote(dir.path()) +
                                " " + shellQuote(term) + " " + shellQuote(probeBinary()) + " q";
    const CommandResult started =
        tmux.tmux("new-session -d -x 80 -y 25 -s probe " + shellQuote(command));
    ASSERT_EQ(started.status, 0) << started.output;
    ASSERT_TRUE(waitUntil([&] { return exists("waiting"); })) << tmux.capture(false);

    // Type-ahead: F1 pressed while the shell still has the terminal; its
    // echo shows that the bytes are in the terminal's input queue.
    tmux.tmux("send-keys -t probe F1");
    ASSERT_TRUE(waitUntil([&] { return tmux.capture(false).find("^[OP") != std::string::npos; }))
        << tmux.capture(false);
    dir.write("go", "");

    ASSERT_TRUE(waitUntil([&] {
        return tmux.capture(false).find("KEYS: 3B00") != std::string::npos;
    })) << "type-ahead F1 not decoded:\n"
        << tmux.capture(false);
    const std::string plain = tmux.capture(false);
    EXPECT_EQ(row(plain, 12), " READY");

    const ansitest::Screen screen = parseCapture(tmux.capture(true));
    EXPECT_TRUE(screen.errors.empty()) << screen.errors.front();
    checkDrawing(screen);
    EXPECT_EQ(tmux.format("#{alternate_on}"), "0");
    EXPECT_EQ(tmux.format("#{wrap_flag}"), "0");
    EXPECT_EQ(tmux.format("#{cursor_flag}"), "0");  // the probe hides it
    EXPECT_EQ(tmux.format("#{mouse_any_flag}#{mouse_standard_flag}#{mouse_button_flag}"), "000");

    // F1-F3 as the terminal sends them, then modified forms, which are other keys.
    tmux.tmux("send-keys -t probe F1 F2 F3");
    ASSERT_TRUE(waitUntil([&] { return words(row(tmux.capture(false), 14)).size() >= 5; }))
        << tmux.capture(false);
    tmux.tmux("send-keys -t probe S-F1 C-F2 M-F3");
    ASSERT_TRUE(waitUntil([&] { return words(row(tmux.capture(false), 14)).size() >= 8; }))
        << tmux.capture(false);
    const std::vector<std::string> keys = words(row(tmux.capture(false), 14));
    ASSERT_EQ(keys.size(), 8u) << row(tmux.capture(false), 14);
    EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 5),
              (std::vector<std::string>{"KEYS:", "3B00", "3B00", "3C00", "3D00"}));
    for (std::size_t i = 5; i < keys.size(); ++i) {
        EXPECT_TRUE(keys[i] != "3B00" && keys[i] != "3C00" && keys[i] != "3D00") << keys[i];
    }

    tmux.tmux("send-keys -t probe q");
    ASSERT_TRUE(waitUntil([&] { return exists("done"); })) << tmux.capture(false);
    EXPECT_EQ(dir.read("status"), "0\n");
    EXPECT_EQ(dir.read("after"), dir.read("before")) << "terminal modes not restored";
    const std::vector<std::string> modes = words(dir.read("modes"));
    for (const char* wanted : {"icanon", "echo", "isig"}) {
        EXPECT_NE(std::find(modes.begin(), modes.end(), wanted), modes.end()) << wanted;
    }
    EXPECT_EQ(tmux.format("#{cursor_flag}"), "1");
    EXPECT_EQ(tmux.format("#{wrap_flag}"), "1");
    // The final screen stays where it was drawn: the exit leaves the cursor
    // on the last row without scrolling.
    const std::string after = tmux.capture(false);
    EXPECT_EQ(row(after, 2), " ╔════════════════════════════╗") << after;
    EXPECT_NE(after.find("CULLWARD PROBE"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Terms, TmuxTerminal,
                         ::testing::Values("xterm-256color", "screen", "tmux-256color"),
                         [](const auto& info) {
                             std::string name = info.param;
                             for (char& c : name) {
                                 if (c == '-')
                                     c = '_';
                             }
                             return name;
                         });

}  // namespace
