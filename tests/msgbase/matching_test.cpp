// Picking rules: the search text in the header fields. The criteria filter
// on the status byte is tested with the rule words.
#include "msgbase/matching.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "msgbase/rule_words.h"
#include "msgbase_fixture.h"
#include "platform/ascii.h"

namespace {

using msgtest::makeHeader;

struct MatchRow {
    uint8_t location;
    const char* search;
    const char* sender;
    const char* receiver;
    const char* subject;
    bool matches;
};

TEST(Matching, TableOverLocationsAndTexts) {
    const MatchRow rows[] = {
        {LOCATION_SUBJECT, "sale", "", "", "Garage SALE", true},
        {LOCATION_SUBJECT, "sale", "sale", "sale", "Bike", false},
        {LOCATION_SENDER, "john", "John Smith", "", "", true},
        {LOCATION_SENDER, "john", "", "John", "John", false},
        {LOCATION_RECEIVER, "SysOp", "", "sysop", "", true},
        {LOCATION_RECEIVER, "sysop", "sysop", "", "sysop", false},
        {LOCATION_ANY, "bob", "", "", "Hi Bob", true},
        {LOCATION_ANY, "bob", "", "Bobby", "", true},
        {LOCATION_ANY, "bob", "Alice", "Carol", "Hi", false},
        {LOCATION_SUBJECT, "", "", "", "", true},
        {LOCATION_ANY, "", "", "", "", true},
        {LOCATION_SUBJECT, "for sale: bike", "", "", "FOR SALE: BIKE!", true},
        // Only a to z fold: CP437 e-acute (0x82) and E-acute (0x90) differ.
        {LOCATION_SUBJECT, "caf\x82", "", "", "CAF\x90", false},
        {LOCATION_SUBJECT, "caf\x82", "", "", "Caf\x82 opening", true},
        {LOCATION_SUBJECT, "[x]", "", "", "{X}", false},
    };
    for (const MatchRow& row : rows) {
        MessageHeader header = makeHeader(1, row.sender, row.receiver, row.subject, 0);
        FieldCopies copies = takeFieldCopies(header);
        std::array<char, 31> search{};
        std::strncpy(search.data(), row.search, 30);
        std::array<char, 31> sameSearch = search;
        EXPECT_EQ(matchesLocation(row.location, copies, search.data()), row.matches)
            << "location " << int(row.location) << " search '" << row.search << "'";
        EXPECT_EQ(FieldSearch(sameSearch.data()).found(row.location, HeaderView(header)),
                  row.matches)
            << "from the record: location " << int(row.location) << " search '" << row.search
            << "'";
    }
}

TEST(Matching, FoldsSearchTextInPlaceAndOnlyTheCopiesItLooksAt) {
    MessageHeader header = makeHeader(1, "mr bob", "carol", "hello", 0);
    FieldCopies copies = takeFieldCopies(header);
    char search[] = "bob";
    ASSERT_TRUE(matchesLocation(LOCATION_ANY, copies, search));
    EXPECT_STREQ(search, "BOB");
    EXPECT_STREQ(copies.sender.data(), "MR BOB");
    // ANY stops at the first field that matches.
    EXPECT_STREQ(copies.receiver.data(), "carol");
    EXPECT_STREQ(copies.subject.data(), "hello");
    // The record itself is never folded.
    EXPECT_EQ(std::string(header.sender()), "mr bob");
}

TEST(Matching, FoldUpperChangesOnlyAtoZ) {
    char text[] = "az AZ 09 {}`@ \x82\x90\xA0";
    platform::foldAsciiUpper(text);
    EXPECT_STREQ(text, "AZ AZ 09 {}`@ \x82\x90\xA0");
}

TEST(FieldCopy, FieldWithoutNulIsReadAsItsOwn31BytesOnly) {
    MessageHeader header = makeHeader(1, std::string(31, 's'), "receiver", "subject", 0);
    const FieldCopy copy = copyHeaderField(header, HEADER_SENDER);
    EXPECT_EQ(std::string(copy.data()), std::string(31, 's'));
    EXPECT_EQ(copy[31], '\0');
}

TEST(FieldCopy, StopsAtTheFieldsNul) {
    MessageHeader header = makeHeader(1, "Jo", "", "", 0);
    EXPECT_STREQ(copyHeaderField(header, HEADER_SENDER).data(), "Jo");
    EXPECT_STREQ(copyHeaderField(header, HEADER_RECEIVER).data(), "");
}

}  // namespace

namespace {

// The plain form of the test: fold both, then strstr.
bool plainContains(const std::string& field, const std::string& text) {
    std::string folded = field, wanted = text;
    platform::foldAsciiUpper(folded.data());
    platform::foldAsciiUpper(wanted.data());
    return std::strstr(folded.c_str(), wanted.c_str()) != nullptr;
}

}  // namespace

// The scan's search looks only where the text's first byte stands, in copies
// measured by vector compares, or in the record's bytes for either case of
// that byte: over many fields and texts both must answer as fold-and-strstr
// does, at every position up to the full 31-byte field,
// with repeated first bytes, high bytes and a field with no NUL of its own.
TEST(Matching, FieldSearchAnswersAsFoldAndStrstrDo) {
    const std::string alphabet = "aAbB \x82\x90\xFFz";
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t below) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % below;
    };
    for (int round = 0; round < 20000; ++round) {
        std::string field, text;
        const uint32_t fieldLength = next(32);  // 31: the field fills its bytes
        for (uint32_t i = 0; i < fieldLength; ++i)
            field += alphabet[next(static_cast<uint32_t>(alphabet.size()))];
        const uint32_t textLength = next(6);
        for (uint32_t i = 0; i < textLength; ++i)
            text += alphabet[next(static_cast<uint32_t>(alphabet.size()))];
        if (next(4) == 0 && fieldLength > 0) {  // a text that is surely there
            const uint32_t at = next(fieldLength);
            text = field.substr(at, next(fieldLength - at) + 1);
        }
        const std::string shown = field.substr(0, HEADER_TEXT_FIELD);
        // The fixture's bytes past the NUL stay: they are no part of the text.
        MessageHeader header = makeHeader(1, "", "", "", 0);
        std::memcpy(&header.bytes[HEADER_SUBJECT], shown.data(), shown.size());
        if (shown.size() < HEADER_TEXT_FIELD)
            header.bytes[HEADER_SUBJECT + shown.size()] = 0;
        FieldCopies copies = takeFieldCopies(header);
        std::array<char, 32> search{};
        std::memcpy(search.data(), text.data(), std::min<std::size_t>(text.size(), 31));
        std::array<char, 32> sameSearch = search;
        FieldSearch fieldSearch(search.data());
        const bool expected = plainContains(shown, text);
        ASSERT_EQ(fieldSearch.matches(LOCATION_SUBJECT, copies), expected)
            << "field '" << shown << "' text '" << text << "'";
        // Without copies, from the record's own bytes, the same answer.
        FieldSearch rawSearch(sameSearch.data());
        ASSERT_EQ(rawSearch.found(LOCATION_SUBJECT, HeaderView(header)), expected)
            << "from the record: field '" << shown << "' text '" << text << "'";
    }
}
