#include "msgbase_fixture.h"

#include <cstring>

namespace msgtest {

MessageHeader makeHeader(uint16_t number, const std::string& sender, const std::string& receiver,
                         const std::string& subject, uint8_t status, uint8_t deleted) {
    MessageHeader header;
    for (std::size_t i = 0; i < header.bytes.size(); ++i)
        header.bytes[i] = static_cast<uint8_t>(0x80 + (i * 7) % 0x7F);
    header.bytes[HEADER_DELETED] = deleted;
    header.bytes[HEADER_NUMBER] = static_cast<uint8_t>(number & 0xFF);
    header.bytes[HEADER_NUMBER + 1] = static_cast<uint8_t>(number >> 8);
    auto put = [&](std::size_t offset, const std::string& text) {
        const std::size_t n = std::min(text.size(), HEADER_TEXT_FIELD);
        std::memcpy(&header.bytes[offset], text.data(), n);
        if (n < HEADER_TEXT_FIELD)
            header.bytes[offset + n] = 0;
    };
    put(HEADER_SENDER, sender);
    put(HEADER_RECEIVER, receiver);
    put(HEADER_SUBJECT, subject);
    header.bytes[HEADER_STATUS] = status;
    return header;
}

std::string recordBytes(const MessageHeader& header) {
    return std::string(reinterpret_cast<const char*>(header.bytes.data()), header.bytes.size());
}

std::string fileOf(const std::vector<MessageHeader>& headers) {
    std::string bytes;
    for (const MessageHeader& header : headers)
        bytes += recordBytes(header);
    return bytes;
}

std::string recordAt(const std::string& fileBytes, std::size_t index) {
    return fileBytes.substr(index * platform::RECORD_SIZE, platform::RECORD_SIZE);
}

std::vector<std::size_t> differingOffsets(const std::string& before, const std::string& after) {
    std::vector<std::size_t> offsets;
    EXPECT_EQ(before.size(), after.size());
    for (std::size_t i = 0; i < std::min(before.size(), after.size()); ++i) {
        if (before[i] != after[i])
            offsets.push_back(i);
    }
    return offsets;
}

std::string marker(int slot) {
    return std::string("\x18SOM") + static_cast<char>('0' + slot) + "\r\n";
}

AreaTest::AreaTest() {
    runOptions = RunOptions{};
    abortRequested = 0;
    CurrentRule = CurrentRuleRecord{};
    platform::faults::reset();
    platform::clearNameCache();
    storeField(CurrentRule.areaPath, areaPath());
    tmp.makeDir("GTMSGS");
}

AreaTest::~AreaTest() {
    activityLog.close();
    platform::faults::reset();
    runOptions = RunOptions{};
    abortRequested = 0;
}

void AreaTest::writeHeaders(const std::vector<MessageHeader>& headers) const {
    tmp.write("MESSAGE.CTL", fileOf(headers));
}

void AreaTest::writeText(const std::string& name, const std::string& bytes) const {
    tmp.write("GTMSGS/" + name, bytes);
}

void AreaTest::setRule(const std::string& searchText, const std::string& changeToText) {
    storeField(CurrentRule.searchText, searchText);
    storeField(CurrentRule.changeToText, changeToText);
}

void AreaTest::startLog() {
    ASSERT_TRUE(activityLog.open(logPath(), platform::TextMode::Append));
    runOptions.logging = true;
}

std::string AreaTest::finishLog() {
    activityLog.close();
    return tmp.exists("CULLWARD.LOG") ? tmp.read("CULLWARD.LOG") : std::string();
}

}  // namespace msgtest
