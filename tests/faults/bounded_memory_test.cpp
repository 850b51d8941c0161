// A text file far larger than memory allows to hold: the purge reads it and
// writes its copy a stretch at a time, so the program's peak resident size
// stays within the few MiB the README promises whatever the file's size.
// The file is sparse: 300 MB of it is a hole, which costs no disk to make.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/bbs_fixture.h"
#include "program_process.h"
#include "support/test_platform.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CULLWARD_TEST_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define CULLWARD_TEST_UNDER_ASAN 1
#endif

namespace {

constexpr off_t HOLE_BYTES = 300L * 1024 * 1024;
constexpr long PEAK_LIMIT_KIB = 8 * 1024;

// Resident sizes mean nothing under a sanitizer's shadow memory or inside
// an emulator's own process: the reason to skip, or nothing.
std::string whyPeaksMeanNothing() {
#ifdef CULLWARD_TEST_UNDER_ASAN
    return "built with AddressSanitizer, whose shadow memory counts as resident";
#endif
    if (!testsupport::emulator().empty())
        return "running under " + testsupport::emulator() + ", whose own memory counts as resident";
    for (const char* name : {"QEMU_LD_PREFIX", "QEMU_CPU", "CULLWARD_UNDER_EMULATOR"}) {
        if (std::getenv(name) != nullptr)
            return std::string("running under an emulator (") + name + " is set)";
    }
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find("qemu") != std::string::npos)
            return "running under qemu";
    }
    return "";
}

// The whole file is what was asked for: `head`, then `middle` zero bytes,
// then `tail`; read a stretch at a time, as it is far too large to hold.
bool fileIs(const std::string& path, const std::string& head, off_t middle,
            const std::string& tail) {
    std::ifstream in(path, std::ios::binary);
    std::string got(head.size(), '\0');
    if (!in.read(got.data(), static_cast<std::streamsize>(got.size())) || got != head)
        return false;
    std::vector<char> stretch(1 << 20);
    for (off_t left = middle; left > 0;) {
        const auto take =
            static_cast<std::streamsize>(std::min<off_t>(left, static_cast<off_t>(stretch.size())));
        if (!in.read(stretch.data(), take))
            return false;
        for (std::streamsize i = 0; i < take; ++i) {
            if (stretch[static_cast<std::size_t>(i)] != '\0')
                return false;
        }
        left -= take;
    }
    got.assign(tail.size() + 1, '\0');
    in.read(got.data(), static_cast<std::streamsize>(got.size()));
    return in.gcount() == static_cast<std::streamsize>(tail.size()) &&
           got.substr(0, tail.size()) == tail;
}

struct LargeCase {
    const char* what;
    unsigned holeInSlot;  // the block the hole stands in
};

void PrintTo(const LargeCase& c, std::ostream* out) {
    *out << c.what;
}

// Message 1 is purged from a file whose block `holeInSlot` holds a 300 MB
// hole: the purged block itself, or a block that is kept, so that the copy
// is written as the file is read.
class BoundedMemory : public ::testing::TestWithParam<LargeCase> {};

INSTANTIATE_TEST_SUITE_P(Holes, BoundedMemory,
                         ::testing::Values(LargeCase{"TheHugeBlockIsCut", 0},
                                           LargeCase{"TheHugeBlockIsKept", 1}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_P(BoundedMemory, PurgeOfAHugeTextFileStaysWithinEightMiB) {
    if (const std::string why = whyPeaksMeanNothing(); !why.empty())
        GTEST_SKIP() << why;
    e2e::BbsFixture bbs;
    std::vector<e2e::FixtureMessage> messages;
    for (int i = 0; i < 3; ++i)
        messages.push_back({"Sender", "All", i == 0 ? "Purge me" : "Keep me"});
    bbs.writeArea("BIG", messages);
    bbs.writeRules({"C:\\BBS\\BIG", "purge me", "SUBJECT KILL_ALL", "END"});
    std::array<std::string, 3> blocks;
    for (unsigned slot = 0; slot < blocks.size(); ++slot)
        blocks[slot] =
            e2e::BbsFixture::messageBlock(slot, static_cast<uint16_t>(slot + 1), messages[slot]);
    // The hole ends the chosen block's text, on a line of its own.
    const unsigned hole = GetParam().holeInSlot;
    std::string head, tail;
    for (unsigned slot = 0; slot < blocks.size(); ++slot)
        (slot <= hole ? head : tail) += blocks[slot];
    tail = "\r\n" + tail;
    const std::string path = bbs.bbs("BIG/GTMSGS/00001.MES");
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
        const off_t tailAt = static_cast<off_t>(head.size()) + HOLE_BYTES;
        ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), tailAt),
                  static_cast<ssize_t>(tail.size()));
        ::close(fd);
    }

    const faults::Launch launch{{}, faults::programEnvironment(bbs), bbs.root(), -1, -1, -1};
    const pid_t pid = faults::launchProgram(launch);
    ASSERT_GT(pid, 0);
    int status = 0;
    struct rusage usage {};
    ASSERT_EQ(::wait4(pid, &status, 0, &usage), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    EXPECT_LT(usage.ru_maxrss, PEAK_LIMIT_KIB) << "peak resident size in KiB";
    if (hole == 0)
        EXPECT_TRUE(fileIs(path, "", 0, blocks[1] + blocks[2]));
    else
        EXPECT_TRUE(fileIs(path, blocks[1], HOLE_BYTES, tail));
}

}  // namespace
