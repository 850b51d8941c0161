/*
 * Writes the message areas, rules and area list that a run reads, and builds header and text bytes
 * a test can reuse to work out what it expects. writeArea joins headerBytes records into
 * MESSAGE.CTL and messageBlock texts into GTMSGS files, numbering messages from 1 in vector order.
 * The file helpers take paths relative to BBS, while environment maps drive C: to the directory
 * above it.
 */
#include "e2e/bbs_fixture.h"

#include <cstdio>
#include <cstring>

namespace e2e {

std::string headerBytes(uint16_t number, const FixtureMessage& m) {
    // The zero fill ends each name: text is cut at 30 bytes, so bytes 33, 64 and 95 stay zero even
    // for a full field.
    std::string rec(128, '\0');
    rec[0] = static_cast<char>(m.deleted);
    rec[1] = static_cast<char>(number & 0xFF);
    rec[2] = static_cast<char>(number >> 8);
    std::memcpy(&rec[3], m.sender.data(), std::min<size_t>(m.sender.size(), 30));
    std::memcpy(&rec[34], m.receiver.data(), std::min<size_t>(m.receiver.size(), 30));
    std::memcpy(&rec[65], m.subject.data(), std::min<size_t>(m.subject.size(), 30));
    // Each filler byte has its own value, so comparing whole records shows one that was moved or
    // cleared.
    for (int i = 96; i < 119; ++i)
        rec[i] = static_cast<char>(0xA0 + i - 96);
    rec[119] = static_cast<char>(m.status);
    for (int i = 120; i < 128; ++i)
        rec[i] = static_cast<char>(0xE0 + i - 120);
    return rec;
}

BbsFixture::BbsFixture() {
    dir.makeDir("BBS/TOLVANE");
}

std::string BbsFixture::bbs(const std::string& relative) const {
    return dir.file("BBS/" + relative);
}

std::string BbsFixture::read(const std::string& bbsRelative) const {
    return dir.read("BBS/" + bbsRelative);
}

bool BbsFixture::exists(const std::string& bbsRelative) const {
    return dir.exists("BBS/" + bbsRelative);
}

// The slot must be 0 to 9 to come out as one digit in the marker.
std::string BbsFixture::messageBlock(unsigned slot, uint16_t number, const FixtureMessage& m) {
    std::string block = "\x18SOM";
    block += static_cast<char>('0' + slot);
    block += "\r\nMessage " + std::to_string(number) + " from " + m.sender + "\r\n";
    block += "About " + m.subject + ".\r\n";
    return block;
}

void BbsFixture::writeArea(const std::string& name, const std::vector<FixtureMessage>& messages) {
    std::string ctl;
    for (size_t i = 0; i < messages.size(); ++i) {
        ctl += headerBytes(static_cast<uint16_t>(i + 1), messages[i]);
    }
    dir.write("BBS/" + name + "/MESSAGE.CTL", ctl);
    // Message 11 has index 10, so it opens 00002.MES at slot 0. An empty area gets an empty
    // MESSAGE.CTL and no text file.
    for (size_t first = 0; first < messages.size(); first += 10) {
        std::string text;
        for (size_t i = first; i < first + 10 && i < messages.size(); ++i) {
            text += messageBlock(static_cast<unsigned>(i % 10), static_cast<uint16_t>(i + 1),
                                 messages[i]);
        }
        char fileName[32];
        std::snprintf(fileName, sizeof fileName, "%05zu.MES", first / 10 + 1);
        dir.write("BBS/" + name + "/GTMSGS/" + fileName, text);
    }
}

void BbsFixture::writeRules(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines)
        text += line + "\r\n";
    dir.write("BBS/TOLVANE/CULLWARD.CNF", text);
}

void BbsFixture::writeAreaDirectory(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines)
        text += line + "\r\n";
    dir.write("BBS/GTMDIR.BBS", text);
}

std::string BbsFixture::environment() const {
    // The single quotes stop the shell from treating the backslash as an escape.
    return "GTPATH='C:\\BBS' CULLWARD_DRIVE_C='" + dir.path() + "'";
}

}  // namespace e2e
