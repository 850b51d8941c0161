// The area scan over arbitrary MESSAGE.CTL bytes.
//
// Input: a flags byte (bit 0 mark bagged, 1 dry run, 2 no meter, 3 logging,
// 4 no header file at all), a location byte and a criteria byte (each picks
// one of the rule words' codes), the search text and the replacement text
// (each a length byte and that many bytes), then the header file's bytes.
//
// No key is ever waiting, so the scan must run to the end of the file: the
// header file is compared byte for byte with a separate, simpler model of
// the scan (skip, match, criteria, action on each whole record;
// a trailing part-record untouched; nothing written in a dry run). With
// logging on, the area's count line appears exactly when something was acted on.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "config/current_rule.h"
#include "fuzz_platform.h"
#include "msgbase/area_scan.h"
#include "platform/files.h"
#include "run/run_state.h"

using fuzzsupport::check;

namespace {

constexpr std::array<uint8_t, 4> kLocations = {1, 2, 4, 255};
constexpr std::array<uint8_t, 8> kCriteria = {1, 2, 3, 4, 8, 16, 128, 255};
constexpr std::size_t kRecord = 128;
constexpr std::size_t kSender = 3, kReceiver = 34, kSubject = 65, kStatus = 119, kField = 31;

std::string fold(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

std::string cstr(const std::string& s) {
    return s.substr(0, std::strlen(s.c_str()));
}

std::string fieldCopy(const std::string& record, std::size_t offset) {
    return cstr(record.substr(offset, kField));
}

bool contains(const std::string& record, std::size_t offset, const std::string& search) {
    return fold(fieldCopy(record, offset)).find(search) != std::string::npos;
}

bool matches(const std::string& r, uint8_t location, const std::string& search) {
    if (location == 255)
        return contains(r, kSender, search) || contains(r, kReceiver, search) ||
               contains(r, kSubject, search);
    if ((location & 1) && !contains(r, kSubject, search))
        return false;
    if ((location & 2) && !contains(r, kSender, search))
        return false;
    if ((location & 4) && !contains(r, kReceiver, search))
        return false;
    return true;
}

bool passes(uint8_t criteria, uint8_t status) {
    auto has = [&](uint8_t bits) { return (status & bits) == bits; };
    if (criteria == 255)
        return true;
    if ((criteria & 4) && !has(0x11))
        return false;
    if ((criteria & 3) == 3)
        return (status & 0x11) != 0;
    if ((criteria & 2) && !has(0x01))
        return false;
    if ((criteria & 1) && !has(0x10))
        return false;
    if ((criteria & 8) && !has(0x20))
        return false;
    if ((criteria & 16) && !has(0x21))
        return false;
    return true;
}

struct Rule {
    uint8_t location, criteria;
    bool markBagged, dryRun;
    std::string search, changeTo;  // as C strings see them
};

// The header file after the scan, and how many messages were acted on.
std::string modelScan(std::string file, const Rule& rule, int& hits) {
    hits = 0;
    const std::string search = fold(rule.search);
    for (std::size_t at = 0; at + kRecord <= file.size(); at += kRecord) {
        std::string r = file.substr(at, kRecord);
        const auto status = static_cast<uint8_t>(r[kStatus]);
        if (rule.markBagged && (status & 0x10))
            continue;
        if (r[0] == 1)
            continue;
        if (!matches(r, rule.location, search) || !passes(rule.criteria, status))
            continue;
        ++hits;
        if (rule.criteria == 128) {
            const std::size_t offset = (rule.location & 1)   ? kSubject
                                       : (rule.location & 2) ? kSender
                                                             : kReceiver;
            // The new text, then NULs to the end of the 31-byte field.
            std::string field = rule.changeTo;
            field.resize(kField, '\0');
            r.replace(offset, field.size(), field);
        } else if (rule.markBagged) {
            r[kStatus] = 0x10;
        } else {
            r[0] = 1;
        }
        if (!rule.dryRun)
            file.replace(at, kRecord, r);
    }
    return file;
}

std::string countLine(const Rule& rule, int hits) {
    char line[128];
    if (rule.criteria == 128)
        std::snprintf(line, sizeof line, "*--> %d Headers Changed In This Area <--*", hits);
    else if (rule.markBagged)
        std::snprintf(line, sizeof line, "*--> %d Messages Marked Bagged In This Area <--*", hits);
    else
        std::snprintf(line, sizeof line, "*--> %d Messages Deleted From This Area <--*", hits);
    return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzzsupport::ScratchDir dir;
    fuzzsupport::resetPlatform();
    dir.clear();
    fuzzsupport::ByteReader in(data, size);
    const uint8_t flags = in.u8();
    Rule rule;
    rule.location = kLocations[in.u8() % kLocations.size()];
    rule.criteria = kCriteria[in.u8() % kCriteria.size()];
    rule.markBagged = flags & 1;
    rule.dryRun = flags & 2;
    const bool noMeter = flags & 4;
    const bool logging = flags & 8;
    const bool noHeaderFile = flags & 16;
    const std::string searchRaw = in.take(in.u8() % 40);
    const std::string changeToRaw = in.take(in.u8() % 40);
    const std::string headers = in.rest();

    runOptions = RunOptions{};
    runOptions.markBagged = rule.markBagged;
    runOptions.dryRun = rule.dryRun;
    runOptions.noMeter = noMeter;
    abortRequested = 0;
    CurrentRule = CurrentRuleRecord{};
    storeField(CurrentRule.areaPath, dir.path() + "/");
    storeField(CurrentRule.searchText, searchRaw);
    storeField(CurrentRule.changeToText, changeToRaw);
    rule.search = cstr(std::string(CurrentRule.searchText.data()));
    rule.changeTo = std::string(CurrentRule.changeToText.data());

    if (!noHeaderFile)
        dir.write("MESSAGE.CTL", headers);
    dir.makeDir("GTMSGS");
    dir.write("GTMSGS/00001.MES",
              "\x18SOM0\r\nfirst\r\n\x18SOM1\r\nsecond\r\n\x18SOM2\r\nthird\r\n");
    if (logging) {
        check(activityLog.open(dir.file("CULLWARD.LOG"), platform::TextMode::Append),
              "cannot open the log");
        runOptions.logging = true;
    }

    const int result = scanArea(rule.location, rule.criteria);

    std::string log;
    if (logging) {
        activityLog.close();
        dir.read("CULLWARD.LOG", log);
    }
    if (noHeaderFile) {
        check(result == 2, "a missing header file did not leave the area");
        check(!dir.exists("MESSAGE.CTL"), "the scan created a header file");
        check(log.empty(), "a missing header file was logged");
        return 0;
    }
    check(result == 0, "with no keys the scan did not reach the end of the file");
    int hits = 0;
    const std::string want = modelScan(headers, rule, hits);
    std::string after;
    check(dir.read("MESSAGE.CTL", after), "the header file is gone");
    check(after.size() == headers.size(), "the header file changed size");
    check(after == want, "the header file differs from the model");
    if (logging) {
        const bool counted = log.find(countLine(rule, hits)) != std::string::npos;
        check(counted == (hits > 0), "the count line does not match what was acted on");
    }
    return 0;
}
