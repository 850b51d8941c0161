// The area scan over arbitrary MESSAGE.CTL bytes.
//
// Input: a flags byte (bit 0 mark bagged, 1 dry run, 4 no header file at
// all; bits 5-7, when not 0, a break that arrives before record number
// bits 5-7 is read; bits 2 and 3, once the meter and the log switches, no
// longer reach the scan: its report gets everything), a location byte and
// a criteria byte (each picks one of the rule words' codes; for KEEP_LAST,
// the last, the criteria byte divided by their number is its count), the
// search text and the replacement text (each a length byte and that many
// bytes), then the header file's bytes.
//
// KEEP_LAST's first look asks for no meter, so a break can come before it
// only at the first record; its second look is modelled as any scan, over
// the records a sort of the picked ones by number and place leaves to it.
//
// No key is ever waiting, so the scan runs to the end of the file or to the
// break: the header file is compared byte for byte with a separate, simpler
// model of the scan (skip, match, criteria, action on each whole record; a
// trailing part-record untouched; nothing written in a dry run). The
// message-text files are compared byte for byte with a purge per deleted
// message, in the order the scan met them, however the scan gathers its
// purges. What the scan reports (each message acted on, the area's count
// only when it reached the end and acted at all) follows the same model.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_platform.h"
#include "msgbase/area_scan.h"
#include "msgbase/scan_report.h"
#include "purge_model.h"

using fuzzsupport::check;

namespace {

constexpr std::array<uint8_t, 4> kLocations = {1, 2, 4, 255};
constexpr std::array<uint8_t, 9> kCriteria = {1, 2, 3, 4, 8, 16, 128, 255, 64};
constexpr std::size_t kRecord = 128;
constexpr std::size_t kSender = 3, kReceiver = 34, kSubject = 65, kStatus = 119, kField = 31;

std::string marker(int slot) {
    return std::string("\x18SOM") + static_cast<char>('0' + slot) + "\r\n";
}

// The message-text files of the area before the scan: file 1 holds
// messages 1-10 with stray control bytes and a line longer than a piece,
// file 2 its blocks out of order and a marker without a digit, file 4000
// the highest messages of a large area.
std::map<uint16_t, std::string> textFiles() {
    std::string first;
    for (int slot = 0; slot < 10; ++slot) {
        first += marker(slot) + "Text of message " + std::to_string(slot + 1) + "\r\n";
        if (slot == 3)
            first += std::string("stray \x1a Ctrl-Z, \r lone CR and a NUL \0 here\r\n", 43);
        if (slot == 6)
            first += std::string(400, 'L') + "\r\n";
    }
    const std::string second = marker(2) + "two\r\n" + marker(0) +
                               "zero\r\n\x18SOMx\r\nno digit\r\n" + marker(5) + "five\r\n" +
                               marker(1) + "one\r\n";
    std::string last = "preamble\r\n";
    for (int slot = 0; slot < 10; ++slot)
        last += marker(slot) + "block " + std::to_string(slot) + "\r\n";
    return {{1, first}, {2, second}, {4000, last}};
}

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

constexpr uint8_t kKeepLast = 64;

struct ModelRule {
    uint8_t location, criteria;
    bool markBagged, dryRun;
    unsigned keep = 0;               // KEEP_LAST's count
    std::string search, changeTo;    // as C strings see them
    std::size_t recordsBeforeBreak;  // SIZE_MAX: no break
};

struct ModelResult {
    std::string headers;             // the header file after the scan
    std::vector<std::string> acted;  // each record acted on, as written
    bool brokenOff = false;          // the break came before the end
    bool noSecondLook = false;       // KEEP_LAST chose nothing
};

bool picks(const std::string& r, const ModelRule& rule, const std::string& search) {
    const auto status = static_cast<uint8_t>(r[kStatus]);
    if (rule.markBagged && (status & 0x10))
        return false;
    if (r[0] == 1)
        return false;
    return matches(r, rule.location, search) && passes(rule.criteria, status);
}

uint16_t numberOf(const std::string& record) {
    return static_cast<uint16_t>(static_cast<uint8_t>(record[1]) | static_cast<uint8_t>(record[2])
                                                                       << 8);
}

// KEEP_LAST: the places of the picked records beyond the `keep` newest, the
// newest being the highest number and, under one number, the later place.
std::vector<bool> beyondCap(const std::string& file, const ModelRule& rule,
                            const std::string& search) {
    std::vector<std::pair<uint16_t, std::size_t>> picked;
    for (std::size_t at = 0; at + kRecord <= file.size(); at += kRecord) {
        if (picks(file.substr(at, kRecord), rule, search))
            picked.push_back({numberOf(file.substr(at, kRecord)), at / kRecord});
    }
    std::sort(picked.begin(), picked.end(), [](const auto& a, const auto& b) { return a > b; });
    std::vector<bool> chosen(file.size() / kRecord, false);
    for (std::size_t i = rule.keep; i < picked.size(); ++i)
        chosen[picked[i].second] = true;
    return chosen;
}

ModelResult modelScan(const std::string& file, const ModelRule& rule) {
    ModelResult result;
    result.headers = file;
    const std::string search = fold(rule.search);
    std::vector<bool> chosen;
    if (rule.criteria == kKeepLast) {
        // A break before the first record stops the first look.
        if (rule.recordsBeforeBreak == 0 && !file.empty()) {
            result.brokenOff = true;
            return result;
        }
        chosen = beyondCap(file, rule, search);
        result.noSecondLook = std::find(chosen.begin(), chosen.end(), true) == chosen.end();
        if (result.noSecondLook)
            return result;  // no break in it either
    }
    std::size_t records = 0;
    for (std::size_t at = 0; at + kRecord <= file.size(); at += kRecord, ++records) {
        if (records == rule.recordsBeforeBreak) {
            result.brokenOff = true;
            break;
        }
        std::string r = file.substr(at, kRecord);
        if (!picks(r, rule, search))
            continue;
        if (!chosen.empty() && !chosen[records])
            continue;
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
        result.acted.push_back(r);
        if (!rule.dryRun)
            result.headers.replace(at, kRecord, r);
    }
    // A part-record at the end is reached too: a break can still come before it.
    if (!result.brokenOff && file.size() % kRecord != 0 && records == rule.recordsBeforeBreak)
        result.brokenOff = true;
    return result;
}

// The texts after a purge per deleted message, one after the other.
std::map<uint16_t, std::string> modelTexts(std::map<uint16_t, std::string> files,
                                           const std::vector<std::string>& deleted) {
    for (const std::string& record : deleted) {
        const fuzzsupport::TextPlace place = fuzzsupport::textPlaceOf(numberOf(record));
        const auto file = files.find(place.fileNumber);
        if (file == files.end())
            continue;  // no such file: nothing to cut
        if (auto kept = fuzzsupport::modelPurge(file->second, place.slot))
            file->second = std::move(*kept);
        else
            files.erase(file);
    }
    return files;
}

struct Reported {
    ActionMode mode;
    int hitsInArea;
    std::string header;
    std::string fieldName;
    std::string changeToText;
};

// Keeps what the scan says, for the checks after it.
class RecordingReport : public ScanReport {
  public:
    void reportWindow(ActionMode mode) override { windows.push_back(mode); }
    // Told of every record; the break comes while the record before the one
    // it comes before is handled, so the scan sees it before reading that one.
    int32_t meter(int32_t recordIndex, float recordTotal) override {
        meters.push_back({recordIndex, recordTotal});
        if (breakBefore != 0 && recordIndex + 1 >= breakBefore)
            abortFlag = true;
        return recordIndex + 1;
    }
    void reportLine(const ActedMessage& message) override { lines.push_back(keep(message)); }
    void logLine(const ActedMessage& message) override { logLines.push_back(keep(message)); }
    void logAreaCount(ActionMode mode, int hits) override { counts.push_back({mode, hits}); }
    void logAreaLeft(const std::string&, ScanAlert) override { ++areasLeft; }
    void alert(ScanAlert alert, const std::string& headerPath) override {
        alerts.push_back({alert, headerPath});
    }
    void textsLeftInPlace() override {}
    std::optional<KeyAction> keyAction() override {
        check(false, "a key asked for while none waits");
        return std::nullopt;
    }

    struct Meter {
        int32_t index;
        float total;
    };
    struct Count {
        ActionMode mode;
        int hits;
    };
    struct Alert {
        ScanAlert alert;
        std::string headerPath;
    };
    std::vector<ActionMode> windows;
    std::vector<Meter> meters;
    int32_t breakBefore = 0;  // the record a break comes before (0: none)
    bool abortFlag = false;   // the run's flag the scan looks at
    std::vector<Reported> lines, logLines;
    std::vector<Count> counts;
    int areasLeft = 0;
    std::vector<Alert> alerts;

  private:
    static Reported keep(const ActedMessage& m) {
        check(m.header != nullptr, "a message reported without its header");
        return {m.mode, m.hitsInArea,
                std::string(reinterpret_cast<const char*>(m.header->bytes.data()), kRecord),
                m.fieldName, m.changeToText};
    }
};

void checkReported(const std::vector<Reported>& got, const ModelResult& model, ActionMode mode,
                   uint8_t location, const std::string& changeTo) {
    check(got.size() == model.acted.size(), "a different number of messages reported");
    for (std::size_t i = 0; i < got.size(); ++i) {
        check(got[i].mode == mode, "a message reported under another action");
        check(got[i].hitsInArea == static_cast<int>(i) + 1, "the area's hits do not rise by one");
        check(got[i].header == model.acted[i], "a reported header differs from the model");
        if (mode == ActionMode::Change) {
            const char* field = (location & 1) ? "SUBJECT" : (location & 2) ? "SENDER" : "RECEIVER";
            check(got[i].fieldName == field, "a change reported on another field");
            check(got[i].changeToText == changeTo, "a change reported with another text");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzzsupport::ScratchDir dir;
    fuzzsupport::resetPlatform();
    dir.clear();
    fuzzsupport::ByteReader in(data, size);
    const uint8_t flags = in.u8();
    ModelRule model;
    model.location = kLocations[in.u8() % kLocations.size()];
    const uint8_t criteriaByte = in.u8();
    model.criteria = kCriteria[criteriaByte % kCriteria.size()];
    const bool keepLast = model.criteria == kKeepLast;
    model.keep = criteriaByte / kCriteria.size();
    model.markBagged = flags & 1;
    model.dryRun = flags & 2;
    const bool noHeaderFile = flags & 16;
    const unsigned breakAt = flags >> 5;  // the break before record breakAt
    model.recordsBeforeBreak = breakAt == 0 ? SIZE_MAX : breakAt - 1;
    const std::string searchRaw = in.take(in.u8() % 40);
    const std::string changeToRaw = in.take(in.u8() % 40);
    const std::string headers = in.rest();

    Rule rule;
    storeField(rule.areaPath, dir.path() + "/");
    storeField(rule.searchText, searchRaw);
    storeField(rule.changeToText, changeToRaw);
    model.search = cstr(std::string(rule.searchText.data()));
    model.changeTo = std::string(rule.changeToText.data());
    if (keepLast)
        rule.count = static_cast<uint16_t>(model.keep);

    if (!noHeaderFile)
        dir.write("MESSAGE.CTL", headers);
    dir.makeDir("GTMSGS");
    const std::map<uint16_t, std::string> texts = textFiles();
    for (const auto& [number, bytes] : texts)
        dir.write(fuzzsupport::textFileName(number), bytes);

    ScanSettings settings;
    settings.dryRun = model.dryRun;
    settings.markBagged = model.markBagged;
    RecordingReport report;
    report.breakBefore = static_cast<int32_t>(breakAt);
    report.abortFlag = breakAt == 1;
    settings.abortRequested = &report.abortFlag;

    const ScanOutcome outcome = scanArea(rule, model.location, model.criteria, settings, report);

    const ActionMode mode = model.criteria == 128 ? ActionMode::Change
                            : model.markBagged    ? ActionMode::Mark
                                                  : ActionMode::Delete;
    check(report.windows.size() == 1 && report.windows[0] == mode,
          "the report window was not opened once, for the scan's action");
    check(report.areasLeft == 0, "an area was left as if its header file had changed");

    const bool textsStay = noHeaderFile || model.dryRun || mode != ActionMode::Delete;
    ModelResult want;
    if (!noHeaderFile)
        want = modelScan(headers, model);
    const std::map<uint16_t, std::string> wantTexts =
        textsStay ? texts : modelTexts(texts, want.acted);
    for (const auto& [number, before] : texts) {
        std::string after;
        const bool exists = dir.read(fuzzsupport::textFileName(number), after);
        const auto kept = wantTexts.find(number);
        check(exists == (kept != wantTexts.end()),
              "a message-text file is there when a purge per message removes it, or gone when "
              "it keeps it");
        if (exists)
            check(after == kept->second, "a message-text file differs from a purge per message");
    }
    check(dir.entries("GTMSGS") == wantTexts.size(),
          "a message-text file or a temporary file appeared");

    if (noHeaderFile) {
        check(outcome == ScanOutcome::AreaLeft, "a missing header file did not leave the area");
        check(!dir.exists("MESSAGE.CTL"), "the scan created a header file");
        check(report.alerts.size() == 1 && report.alerts[0].alert == ScanAlert::OpenFailed,
              "a missing header file was not the one alert");
        check(report.alerts[0].headerPath == dir.path() + "/MESSAGE.CTL",
              "the alert names another header file");
        check(report.lines.empty() && report.logLines.empty() && report.counts.empty(),
              "a missing header file was reported on or logged");
        return 0;
    }
    check(report.alerts.empty(), "an alert in a scan that nothing disturbed");
    check(outcome == (want.brokenOff ? ScanOutcome::Aborted : ScanOutcome::Done),
          "the scan ended other than at the end of the file or at the break");
    std::string after;
    check(dir.read("MESSAGE.CTL", after), "the header file is gone");
    check(after.size() == headers.size(), "the header file changed size");
    check(after == want.headers, "the header file differs from the model");

    checkReported(report.lines, want, mode, model.location, model.changeTo);
    checkReported(report.logLines, want, mode, model.location, model.changeTo);
    const int hits = static_cast<int>(want.acted.size());
    if (outcome == ScanOutcome::Done && hits > 0) {
        check(report.counts.size() == 1 && report.counts[0].mode == mode &&
                  report.counts[0].hits == hits,
              "the area's count does not match what was acted on");
    } else {
        check(report.counts.empty(), "an area counted that the scan did not finish or act in");
    }

    const auto wholeRecords = static_cast<float>(headers.size() / kRecord);
    if (want.noSecondLook) {
        // Nothing chosen: no second look, and the meter filled at once.
        check(report.meters.size() == (wholeRecords > 0 ? 1u : 0u),
              "a KEEP_LAST that chose nothing did not fill the meter once");
        if (!report.meters.empty())
            check(report.meters[0].index == static_cast<int32_t>(wholeRecords) &&
                      report.meters[0].total == wholeRecords,
                  "a KEEP_LAST that chose nothing filled the meter short");
        return 0;
    }
    for (std::size_t i = 0; i < report.meters.size(); ++i) {
        check(report.meters[i].index == static_cast<int32_t>(i) + 1,
              "the meter's record index does not rise by one");
        check(report.meters[i].total == wholeRecords, "the meter's total is not the record count");
    }
    return 0;
}
