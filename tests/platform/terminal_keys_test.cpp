// Keys from a pipe, a file, nothing, and a pseudo-terminal: decoding, end of
// input, never blocking, raw mode without losing type-ahead, restore.
#include "platform/posix/terminal_keys.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "key_notice_helpers.h"
#include "platform/posix/tone.h"
#include "support/test_platform.h"

using namespace platform;
using testsupport::VirtualClock;

namespace {

// Owns both ends of the pipe. TerminalKeys is only given the number of the reading end, so the
// tests declare the Pipe first and it is closed last. It must not be copied, as both copies would
// close the same descriptors.
class Pipe {
  public:
    Pipe() { EXPECT_EQ(pipe(fds_), 0); }
    ~Pipe() {
        closeWriter();
        close(fds_[0]);
    }
    int reader() const { return fds_[0]; }
    // Nothing reads while this runs, so the bytes must fit in the pipe's buffer or the test would
    // block.
    void write(const std::string& bytes) {
        ASSERT_EQ(::write(fds_[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    void closeWriter() {
        if (fds_[1] >= 0)
            close(fds_[1]);
        // Marks the end as closed, so the destructor's call after an explicit one does not close a
        // number that may have been reused.
        fds_[1] = -1;
    }

  private:
    int fds_[2] = {-1, -1};
};

std::vector<uint16_t> readWaiting(TerminalKeys& keys) {
    std::vector<uint16_t> out;
    // The limit turns a keyWaiting that never becomes false into a wrong result instead of an
    // endless loop.
    for (int guard = 0; guard < 1000 && keys.keyWaiting(); ++guard)
        out.push_back(keys.readKey());
    return out;
}

TEST(TerminalKeys, PipeKeysOnePerReadThenNothingAfterEnd) {
    VirtualClock clock;
    Pipe p;
    TerminalKeys keys(p.reader(), clock);
    EXPECT_EQ(keys.source(), TerminalKeys::Source::Stream);
    EXPECT_FALSE(keys.keyWaiting());  // open but empty: no key, no blocking

    p.write("a\x1bOPz\x1b[13~");
    EXPECT_TRUE(keys.keyWaiting());
    EXPECT_TRUE(keys.keyWaiting());  // asking again takes nothing
    // A key is a scan code in the high byte and a character in the low one: 0x1E61 is scan code
    // 0x1E with 'a', 0x61.
    EXPECT_EQ(keys.readKey(), 0x1E61);
    EXPECT_EQ(keys.readKey(), KEY_F1);
    EXPECT_EQ(readWaiting(keys), (std::vector<uint16_t>{0x2C7A, KEY_F3}));

    p.closeWriter();
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(keys.keyWaiting());
    // At the end of input readKey returns 0 at once; waiting for a key would never finish.
    EXPECT_EQ(keys.readKey(), 0);
    EXPECT_EQ(keys.readKey(), 0);
}

TEST(TerminalKeys, PipeSequenceSplitAcrossWrites) {
    VirtualClock clock;
    Pipe p;
    TerminalKeys keys(p.reader(), clock);
    p.write("\x1bO");
    EXPECT_FALSE(keys.keyWaiting());
    // One millisecond short of the timeout the unfinished sequence is still held back, so the late
    // 'Q' completes F2 and no separate Escape comes out. The clock is virtual and nothing really
    // waits.
    clock.nowMs += KeyDecoder::ESC_TIMEOUT_MS - 1;
    EXPECT_FALSE(keys.keyWaiting());
    p.write("Q");
    EXPECT_TRUE(keys.keyWaiting());
    EXPECT_EQ(keys.readKey(), KEY_F2);
}

TEST(TerminalKeys, PipeLoneEscAfterItsTimeout) {
    VirtualClock clock;
    // Starting at 1000 shows that the wait is measured from when the ESC was read, not from zero.
    // The key comes exactly when the timeout is reached, not one step later.
    clock.nowMs = 1000;
    Pipe p;
    TerminalKeys keys(p.reader(), clock);
    p.write("\x1b");
    EXPECT_FALSE(keys.keyWaiting());
    clock.nowMs = 1000 + KeyDecoder::ESC_TIMEOUT_MS - 1;
    EXPECT_FALSE(keys.keyWaiting());
    clock.nowMs = 1000 + KeyDecoder::ESC_TIMEOUT_MS;
    EXPECT_TRUE(keys.keyWaiting());
    EXPECT_EQ(keys.readKey(), KEY_ESCAPE);
}

TEST(TerminalKeys, FileKeysAndAnEscAtTheEnd) {
    testsupport::TempDir dir;
    // More than one read's worth, so keys also come from later reads.
    std::string script(126, 'x');  // F1's bytes straddle the second read
    script += "\x1b[[A\x1bOR\x1b";
    dir.write("keys", script);
    const int fd = open(dir.file("keys").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    VirtualClock clock;
    {
        // The inner scope destroys the reader before its descriptor is closed.
        TerminalKeys keys(fd, clock);
        const std::vector<uint16_t> got = readWaiting(keys);
        // 126 letters, F1, F3 and the final Escape. The clock never moves here, so it is the end
        // of the file, not the timeout, that settles the last ESC as a key.
        ASSERT_EQ(got.size(), 129u);
        EXPECT_EQ(got[125], 0x2D78);
        EXPECT_EQ(got[126], KEY_F1);
        EXPECT_EQ(got[127], KEY_F3);
        EXPECT_EQ(got[128], KEY_ESCAPE);
        EXPECT_FALSE(keys.keyWaiting());
        EXPECT_EQ(keys.readKey(), 0);
    }
    close(fd);
}

TEST(TerminalKeys, TerminfoSequencesAreDecoded) {
    VirtualClock clock;
    Pipe p;
    // The strings are for F1, F2 and F3 in that order, so "\x1b[O" is F3 and "\x1b[M" is F1.
    TerminalKeys keys(p.reader(), clock, {"\x1b[M", "\x1b[N", "\x1b[O"});
    p.write("\x1b[O\x1b[M");
    p.closeWriter();
    EXPECT_EQ(readWaiting(keys), (std::vector<uint16_t>{KEY_F3, KEY_F1}));
}

TEST(TerminalKeys, NoStdinMeansNoKeys) {
    VirtualClock clock;
    int fds[2];
    // Opening a pipe and closing it again gives a number that was valid a moment ago and is now
    // surely closed.
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    close(fds[1]);  // fds[0] is now a closed descriptor
    TerminalKeys keys(fds[0], clock);
    EXPECT_EQ(keys.source(), TerminalKeys::Source::None);
    EXPECT_FALSE(keys.keyWaiting());
    EXPECT_EQ(keys.readKey(), 0);
    TerminalKeys none(-1, clock);
    EXPECT_FALSE(none.keyWaiting());
}

// A pseudo-terminal, its slave side standing in for the user's terminal.
class PtyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // O_NOCTTY keeps the pseudo-terminal from becoming the test program's controlling
        // terminal, where a hangup would send it a signal.
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master_, 0);
        ASSERT_EQ(grantpt(master_), 0);
        ASSERT_EQ(unlockpt(master_), 0);
        slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
        ASSERT_GE(slave_, 0);
        // Saved before any reader changes the modes, as the reference for the restore check.
        ASSERT_EQ(tcgetattr(slave_, &original_), 0);
    }
    void TearDown() override {
        // The -1 checks cover a SetUp that stopped halfway and the hangup test, which closes the
        // master itself.
        if (slave_ >= 0)
            close(slave_);
        if (master_ >= 0)
            close(master_);
    }
    // Typed bytes reach the terminal's input a moment after the write, and
    // only then is the reader told. In raw input (a reader is there) the
    // test waits, bounded, for that notice.
    void type(const std::string& bytes) {
        // While the terminal still collects whole lines, bytes without a newline are not readable,
        // so no notice would come and a plain write has to do.
        if ((current().c_lflag & ICANON) == 0) {
            ASSERT_TRUE(keytest::writeAndAwaitNotice(master_, bytes));
        } else {
            ASSERT_EQ(write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
        }
    }
    termios current() {
        termios t{};
        tcgetattr(slave_, &t);
        return t;
    }

    int master_ = -1, slave_ = -1;
    termios original_{};
    VirtualClock clock_;
};

TEST_F(PtyTest, RawModeKeepsTypeAheadAndSignals) {
    // No newline follows, so these bytes sit in the unfinished line when the reader switches
    // modes. The switch must keep the pending input, not flush it.
    type("k\x1bOP");  // typed before the program started
    {
        TerminalKeys keys(slave_, clock_);
        EXPECT_EQ(keys.source(), TerminalKeys::Source::Terminal);
        const termios raw = current();
        EXPECT_EQ(raw.c_lflag & (ICANON | ECHO), 0u);
        EXPECT_NE(raw.c_lflag & ISIG, 0u);  // Ctrl-C still raises SIGINT
        // With both values 0 a read returns at once even when nothing was typed, which is what
        // keeps keyWaiting from blocking.
        EXPECT_EQ(raw.c_cc[VMIN], 0);
        EXPECT_EQ(raw.c_cc[VTIME], 0);

        ASSERT_TRUE(keys.keyWaiting());
        EXPECT_EQ(keys.readKey(), 0x256B);
        EXPECT_EQ(keys.readKey(), KEY_F1);
        EXPECT_FALSE(keys.keyWaiting());

        type("\x1b[12~\r");
        EXPECT_EQ(readWaiting(keys), (std::vector<uint16_t>{KEY_F2, 0x1C0D}));
    }
    // The reader's destructor has run at the end of the block, so the modes must match those saved
    // in SetUp.
    const termios after = current();
    EXPECT_EQ(after.c_lflag, original_.c_lflag);
    EXPECT_EQ(after.c_iflag, original_.c_iflag);
    EXPECT_EQ(after.c_cc[VMIN], original_.c_cc[VMIN]);
}

TEST_F(PtyTest, LoneEscOnTheTerminal) {
    TerminalKeys keys(slave_, clock_);
    type("\x1b");
    EXPECT_FALSE(keys.keyWaiting());
    clock_.nowMs += KeyDecoder::ESC_TIMEOUT_MS;
    EXPECT_TRUE(keys.keyWaiting());
    EXPECT_EQ(keys.readKey(), KEY_ESCAPE);
}

TEST_F(PtyTest, HangupEndsInputWithoutHanging) {
    TerminalKeys keys(slave_, clock_);
    type("h");
    EXPECT_TRUE(keys.keyWaiting());
    close(master_);
    master_ = -1;
    // keyWaiting had already taken in the 'h' before the master closed, so the hangup does not
    // lose it. Only after that key does the input count as ended.
    EXPECT_EQ(keys.readKey(), 0x2368);
    EXPECT_FALSE(keys.keyWaiting());
    EXPECT_EQ(keys.readKey(), 0);
}

// A terminal emulator has no PC speaker: cues fall back to the bell.
TEST_F(PtyTest, NoPcSpeakerOnAPseudoTerminal) {
    EXPECT_FALSE(consoleSpeaker(slave_));
    EXPECT_FALSE(consoleSpeaker(-1));
}

}  // namespace
