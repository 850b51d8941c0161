// Keys told by signal: typed before the start, typed later, not looked for
// while no notice came, a pipe's flood and a file's long script one key per
// poll, and stdin's descriptor put back on every way out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "key_notice_helpers.h"
#include "platform/posix/signal_notices.h"
#include "platform/posix/terminal_keys.h"
#include "platform/runtime.h"
#include "support/test_platform.h"

using namespace platform;
using testsupport::VirtualClock;

namespace {

// Where the keys come from: a pipe, or a pseudo-terminal whose master side
// types into the slave side the reader reads.
class Link {
  public:
    virtual ~Link() = default;
    virtual int reader() const = 0;
    virtual int writer() const = 0;
};

class PipeLink : public Link {
  public:
    PipeLink() { EXPECT_EQ(pipe(fds_), 0); }
    ~PipeLink() override {
        close(fds_[0]);
        close(fds_[1]);
    }
    int reader() const override { return fds_[0]; }
    int writer() const override { return fds_[1]; }

  private:
    int fds_[2] = {-1, -1};
};

class PtyLink : public Link {
  public:
    PtyLink() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        EXPECT_GE(master_, 0);
        EXPECT_EQ(grantpt(master_), 0);
        EXPECT_EQ(unlockpt(master_), 0);
        slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
        EXPECT_GE(slave_, 0);
    }
    ~PtyLink() override {
        close(slave_);
        close(master_);
    }
    int reader() const override { return slave_; }
    int writer() const override { return master_; }

  private:
    int master_ = -1, slave_ = -1;
};

enum class Kind { Pipe, Pty };

struct Owner {
    int flags, signal, ownerType, ownerPid;
    bool operator==(const Owner&) const = default;
};

Owner ownerOf(int fd) {
    f_owner_ex owner{};
    EXPECT_EQ(fcntl(fd, F_GETOWN_EX, &owner), 0);
    return {fcntl(fd, F_GETFL), fcntl(fd, F_GETSIG), owner.type, owner.pid};
}

class KeyNoticeTest : public ::testing::TestWithParam<Kind> {
  protected:
    void SetUp() override {
        if (GetParam() == Kind::Pipe) {
            link_ = std::make_unique<PipeLink>();
        } else {
            link_ = std::make_unique<PtyLink>();
        }
    }
    // Before a reader exists: nothing to tell, the bytes just wait.
    void writeNow(const std::string& bytes) {
        ASSERT_EQ(write(link_->writer(), bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    void typeAndAwaitNotice(const std::string& bytes) {
        ASSERT_TRUE(keytest::writeAndAwaitNotice(link_->writer(), bytes));
    }

    std::unique_ptr<Link> link_;
    VirtualClock clock_;
};

TEST_P(KeyNoticeTest, KeyWrittenBeforeTheStartIsSeenAtTheFirstPoll) {
    writeNow("a\x1b[13~");
    TerminalKeys keys(link_->reader(), clock_);
    EXPECT_TRUE(keys.signalled());
    ASSERT_TRUE(keys.keyWaiting());
    EXPECT_EQ(keys.readKey(), 0x1E61);
    ASSERT_TRUE(keys.keyWaiting());
    EXPECT_EQ(keys.readKey(), KEY_F3);
    EXPECT_FALSE(keys.keyWaiting());
}

TEST_P(KeyNoticeTest, KeyWrittenLaterIsSeenAtTheNextPoll) {
    TerminalKeys keys(link_->reader(), clock_);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(keys.keyWaiting());
    typeAndAwaitNotice("\x1bOQ");
    ASSERT_TRUE(keys.keyWaiting());
    EXPECT_EQ(keys.readKey(), KEY_F2);
    EXPECT_FALSE(keys.keyWaiting());
    typeAndAwaitNotice("z");
    ASSERT_TRUE(keys.keyWaiting());
    EXPECT_EQ(keys.readKey(), 0x2C7A);
}

// Through the run's own poll, which passes an idle input by until a notice
// comes: the notice alone makes it look again.
TEST_P(KeyNoticeTest, NoticeEndsTheRunPollsIdleness) {
    TerminalKeys keys(link_->reader(), clock_);
    testsupport::TestPlatform tp;
    tp.display.drawn = false;
    installBackends({&tp.display, &keys, &clock_});
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(platform::keyWaiting());
    typeAndAwaitNotice("\x1bOQ");
    ASSERT_TRUE(platform::keyWaiting());
    EXPECT_EQ(platform::readKey(), KEY_F2);
    EXPECT_FALSE(platform::keyWaiting());
    typeAndAwaitNotice("z");
    ASSERT_TRUE(platform::keyWaiting());
    EXPECT_EQ(platform::readKey(), 0x2C7A);
}

// The poll looks at the descriptor only after a notice: with the notice
// held back, a byte that is there stays unseen until it is let through.
TEST_P(KeyNoticeTest, WithoutANoticeAnIdlePollDoesNotLook) {
    TerminalKeys keys(link_->reader(), clock_);
    EXPECT_FALSE(keys.keyWaiting());
    {
        const keytest::NoticeHeld held;
        writeNow("q");
        ASSERT_TRUE(held.awaitPending(2000));
        EXPECT_FALSE(keys.keyWaiting());
    }
    ASSERT_TRUE(keys.keyWaiting());
    EXPECT_EQ(keys.readKey(), 0x1071);
}

TEST_P(KeyNoticeTest, DescriptorFlagsOwnerAndSignalArePutBack) {
    const Owner before = ownerOf(link_->reader());
    {
        TerminalKeys keys(link_->reader(), clock_);
        const Owner during = ownerOf(link_->reader());
        EXPECT_NE(during.flags & O_ASYNC, 0);
        EXPECT_EQ(during.signal, KEY_INPUT_SIGNAL);
        EXPECT_EQ(during.ownerType, F_OWNER_PID);
        EXPECT_EQ(during.ownerPid, getpid());
    }
    EXPECT_EQ(ownerOf(link_->reader()), before);
}

INSTANTIATE_TEST_SUITE_P(PipeAndTerminal, KeyNoticeTest, ::testing::Values(Kind::Pipe, Kind::Pty),
                         [](const auto& info) {
                             return info.param == Kind::Pipe ? "Pipe" : "Pty";
                         });

// More than one poll reads, told by one notice: every key still comes, one
// per poll, without another notice.
TEST(KeyNotice, PipeFloodGivesEveryKeyOnePerPoll) {
    PipeLink link;
    VirtualClock clock;
    TerminalKeys keys(link.reader(), clock);
    ASSERT_TRUE(keytest::writeAndAwaitNotice(link.writer(), std::string(5000, 'x')));
    const keytest::NoticeHeld held;  // no further notice could help
    for (int i = 0; i < 5000; ++i) {
        ASSERT_TRUE(keys.keyWaiting()) << "poll " << i;
        ASSERT_EQ(keys.readKey(), 0x2D78) << "poll " << i;
    }
    EXPECT_FALSE(keys.keyWaiting());
}

// A script longer than one read-ahead: at every poll exactly the key at
// that place, F1's bytes also straddling the end of the first piece.
TEST(KeyNotice, FileGivesOneKeyPerPollInOrder) {
    constexpr int KEYS = 70000;
    const std::vector<int> f1At = {0, 1, 65533, 65534, KEYS - 2};
    std::string script;
    std::vector<uint16_t> want;
    for (int k = 0; k < KEYS - 1; ++k) {
        const bool f1 = std::find(f1At.begin(), f1At.end(), k) != f1At.end();
        script += f1 ? "\x1b[[A" : (k % 2 ? "y" : "b");
        want.push_back(f1 ? KEY_F1 : (k % 2 ? 0x1579 : 0x3062));
    }
    script += "\x1b";  // a lone ESC at the very end
    want.push_back(KEY_ESCAPE);
    ASSERT_EQ(want.size(), std::size_t(KEYS));

    testsupport::TempDir dir;
    dir.write("keys", script);
    const int fd = open(dir.file("keys").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    VirtualClock clock;
    {
        TerminalKeys keys(fd, clock);
        EXPECT_EQ(keys.source(), TerminalKeys::Source::File);
        for (int k = 0; k < KEYS; ++k) {
            ASSERT_TRUE(keys.keyWaiting()) << "poll " << k;
            ASSERT_TRUE(keys.keyWaiting()) << "poll " << k;  // asking again takes nothing
            ASSERT_EQ(keys.readKey(), want[static_cast<std::size_t>(k)]) << "poll " << k;
        }
        EXPECT_FALSE(keys.keyWaiting());
        EXPECT_EQ(keys.readKey(), 0);
    }
    close(fd);
}

// Each case in a child process, whose signal dispositions may change.
TEST(KeyNoticeDeathTest, FatalSignalPutsTheDescriptorBackBeforeDying) {
    GTEST_FLAG_SET(death_test_style, "fast");
    PipeLink link;  // shared with the child, so its flags are seen here after
    const Owner before = ownerOf(link.reader());
    EXPECT_EXIT(
        {
            installSignalHandlers();
            VirtualClock clock;
            TerminalKeys keys(link.reader(), clock);
            if (!keys.signalled() || (fcntl(link.reader(), F_GETFL) & O_ASYNC) == 0)
                std::_Exit(1);
            raise(SIGABRT);
            std::_Exit(2);
        },
        ::testing::KilledBySignal(SIGABRT), "");
    EXPECT_EQ(ownerOf(link.reader()), before);
}

// Bytes typed while stopped may send no notice of their own (a terminal
// back from line mode): a continue makes the next poll look.
TEST(KeyNoticeDeathTest, ContinueAfterAStopMakesThePollLook) {
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            installSignalHandlers();
            PipeLink link;
            VirtualClock clock;
            TerminalKeys keys(link.reader(), clock);
            const bool idle = !keys.keyWaiting();
            const keytest::NoticeHeld held;
            if (write(link.writer(), "c", 1) != 1)
                std::_Exit(1);
            const bool unseen = !keys.keyWaiting();
            raise(SIGCONT);
            const bool seen = keys.keyWaiting() && keys.readKey() == 0x2E63;
            std::_Exit(idle && unseen && seen ? 42 : 1);
        },
        ::testing::ExitedWithCode(42), "");
}

}  // namespace
