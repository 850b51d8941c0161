// The rule-file reader over arbitrary rule-file bytes, run as the program
// runs it: blocks 0, 1, 2 ... while the reader says the run goes on.
//
// Input: a byte whose low three bits give a number of scan results, the
// results (each byte mod 3 is what the stand-in scanArea returns, cycling),
// then the rule file's bytes. GLOBAL blocks walk a small fixed area directory.
//
// Properties: the reader never ends the process, returns 0 or 1, hands
// scanArea only valid rule words and never a search text that begins with
// END, always with an area path that ends in a backslash.
#include <cstdint>
#include <cstring>
#include <string>

#include "config/current_rule.h"
#include "config/rule_reader.h"
#include "config/rule_words.h"
#include "fuzz_platform.h"
#include "run/run_state.h"
#include "scan_area_standin.h"
#include "screens/layout.h"

using fuzzsupport::check;

namespace {

constexpr int kMaxBlocks = 64;
const char* const kAreaDirectory =
    "1 C:\\HOST\\AREA1 General chat\r\n"
    "2 #$C:\\HOST\\AREA2\\,X [Sales] & ~Support~\r\n"
    ". a skipped line\r\n"
    " 3 C:\\HOST\\SKIPPED\r\n"
    "4 C:\\HOST\\AREA4\r\n";

bool validLocation(uint8_t code) {
    return code == 1 || code == 2 || code == 4 || code == 255;
}
bool validCriteria(uint8_t code) {
    for (const uint8_t valid : {1, 2, 3, 4, 8, 16, 128, 255})
        if (code == valid)
            return true;
    return false;
}

bool beginsWithEnd(const std::string& text) {
    if (text.size() < 3)
        return false;
    for (int i = 0; i < 3; ++i) {
        char c = text[i];
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        if (c != "END"[i])
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzzsupport::ScratchDir dir;
    static bool windows = false;
    fuzzsupport::resetPlatform();
    if (!windows) {
        createRunWindows();
        windows = true;
    }
    dir.clear();
    fuzzsupport::ByteReader in(data, size);
    fuzzsupport::setScanResults(in.take(in.u8() & 7));
    const std::string ruleFile = in.rest();
    dir.write("CULLWARD.CNF", ruleFile);
    dir.write("GTMDIR.BBS", kAreaDirectory);

    runOptions = RunOptions{};
    runOptions.ruleFilePath = dir.file("CULLWARD.CNF");
    BbsRoot = dir.path() + "/";
    CurrentRule = CurrentRuleRecord{};

    int result = 0;
    for (int block = 0; block < kMaxBlocks && result == 0; ++block) {
        result = readRuleBlock(block, runOptions.ruleFilePath);
        check(result == 0 || result == 1, "the reader returned something other than 0 or 1");
    }

    const bool hasNul = ruleFile.find('\0') != std::string::npos;
    for (const fuzzsupport::ScanCall& call : fuzzsupport::scanCalls()) {
        check(validLocation(call.locationCode), "scanArea got an invalid location code");
        check(validCriteria(call.criteriaCode), "scanArea got an invalid criteria code");
        check(!beginsWithEnd(call.searchText), "a search text beginning with END ran as a rule");
        check(call.searchText.size() <= SEARCH_TEXT_CHARS, "a search text beyond its field");
        const std::string& path =
            call.overlongAreaPath.empty() ? call.areaPath : call.overlongAreaPath;
        if (!hasNul)
            check(!path.empty() && path.back() == '\\',
                  "an area path without its closing backslash");
        check(call.areaPath.size() <= AREA_PATH_CHARS, "an area path beyond its field");
    }
    std::string still;
    check(dir.read("CULLWARD.CNF", still) && still == ruleFile, "the rule file changed");
    return 0;
}
