// A small host BBS tree written by the test itself, under a temporary
// directory that stands for drive C: (CULLWARD_DRIVE_C).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/test_platform.h"

namespace e2e {

struct FixtureMessage {
    std::string sender, receiver, subject;
    uint8_t status = 0x01;
    uint8_t deleted = 0;
};

// The sale area most runs work on: two messages a "for sale" rule meets
// (one of them in another case) and one it does not.
inline const std::vector<FixtureMessage> SALE_MESSAGES = {
    {"John Smith", "All", "FOR SALE: bike", 0x01},
    {"Mary Jones", "Sysop", "Wanted: modem", 0x01},
    {"Ted Baker", "All", "for sale modem", 0x00}};

class BbsFixture {
  public:
    BbsFixture();
    // Area C:\BBS\<name> with MESSAGE.CTL and ten-message GTMSGS files.
    void writeArea(const std::string& name, const std::vector<FixtureMessage>& messages);
    // Lines joined with CR LF, as a DOS editor leaves them.
    void writeRules(const std::vector<std::string>& lines);
    void writeAreaDirectory(const std::vector<std::string>& lines);

    // Host paths.
    std::string root() const { return dir.path(); }
    std::string bbs(const std::string& relative = "") const;
    std::string read(const std::string& bbsRelative) const;
    bool exists(const std::string& bbsRelative) const;

    // The shell words that set the environment for a run.
    std::string environment() const;
    // The text block of message n as the fixture wrote it (marker line included).
    static std::string messageBlock(unsigned slot, uint16_t number, const FixtureMessage& m);

    testsupport::TempDir dir;
};

// Header record bytes of a message as the fixture writes them.
std::string headerBytes(uint16_t number, const FixtureMessage& m);

}  // namespace e2e
