// The walk over the area directory, over arbitrary GTMDIR.BBS bytes.
//
// Input: a byte whose low three bits give a number of scan results and whose
// bit 7 says the TOLVANE directory exists already; the results (each byte
// mod 3 is what the stand-in scanArea returns for one area, cycling); then
// the area directory's bytes.
//
// The areas the walk visits, in order, are compared with a separate,
// simpler reading of the area-line rules; the walk ends after the
// first area whose result is 1 and returns 1 then, else 0. The working copy
// holds the directory as text mode reads and writes it.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "config/all_areas.h"
#include "config/current_rule.h"
#include "fuzz_platform.h"
#include "run/run_state.h"
#include "scan_area_standin.h"
#include "screens/layout.h"
#include "text_model.h"
#include "winkit/text_window.h"

using fuzzsupport::check;

namespace {

bool endsLine(int c) {
    return c == '\n' || c < 0;
}
bool isPrefix(int c) {
    return c == '#' || c == '$' || c == '<' || c == '^' || c == '~';
}

// The area paths of the directory's area lines, each with its backslash, as
// they would be stored (before a C string cuts them at a NUL).
std::vector<std::string> modelAreas(const std::string& text, std::vector<bool>& tooLong) {
    std::vector<std::string> areas;
    std::size_t at = 0;
    auto next = [&]() -> int {
        return at < text.size() ? static_cast<unsigned char>(text[at++]) : -1;
    };
    while (at < text.size()) {
        int c = next();
        if (c == ' ' || c == '.') {
            while (!endsLine(c))
                c = next();
            continue;
        }
        if (endsLine(c))
            continue;
        while (c != ' ' && !endsLine(c))
            c = next();
        while (c == ' ')
            c = next();
        while (isPrefix(c))
            c = next();
        if (endsLine(c))
            continue;
        std::string path;
        while (c != ' ' && c != ',' && !endsLine(c)) {
            path.push_back(static_cast<char>(c));
            c = next();
        }
        if (path.empty() || path.back() != '\\')
            path.push_back('\\');
        tooLong.push_back(path.size() > AREA_PATH_CHARS);
        areas.push_back(path);
        while (!endsLine(c))
            c = next();  // comma part and description
    }
    return areas;
}

std::string cstr(const std::string& s) {
    return s.substr(0, std::strlen(s.c_str()));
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
    const uint8_t head = in.u8();
    fuzzsupport::setScanResults(in.take(head & 7));
    const std::string directory = in.rest();
    if (head & 0x80)
        dir.makeDir("TOLVANE");
    dir.write("GTMDIR.BBS", directory);

    runOptions = RunOptions{};
    runOptions.areaDirectoryPath = dir.file("GTMDIR.BBS");
    BbsRoot = dir.path() + "/";
    CurrentRule = CurrentRuleRecord{};
    storeField(CurrentRule.searchText, "SALE");
    storeField(CurrentRule.locationWord, "SUBJECT");
    storeField(CurrentRule.criteriaWord, "KILL_ALL");

    const int result = enumerateAllAreas();

    const std::string text = fuzzsupport::textModeRead(directory);
    std::vector<bool> tooLong;
    const std::vector<std::string> areas = modelAreas(text, tooLong);
    const auto& calls = fuzzsupport::scanCalls();
    std::size_t expected = 0;
    bool stopped = false;
    while (expected < areas.size() && !stopped) {
        stopped = fuzzsupport::scanResultFor(expected) == 1;
        ++expected;
    }
    check(result == (stopped ? 1 : 0), "the walk's result does not follow the area results");
    check(calls.size() == expected, "the walk visited a different number of areas");
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const std::string& got = calls[i].areaPath;
        if (tooLong[i]) {
            // Never cut into another area's path: kept whole for the scan to
            // refuse, the field holding only its beginning.
            check(got.size() <= AREA_PATH_CHARS, "an area path beyond its field");
            check(calls[i].overlongAreaPath == areas[i], "a long area path was not kept whole");
        } else {
            check(got == cstr(areas[i]), "an area path differs from the model");
            check(calls[i].overlongAreaPath.empty(), "a short area path counted as too long");
        }
        check(calls[i].searchText == "SALE", "the walk changed the search text");
    }
    std::string copy;
    check(dir.read("TOLVANE/$$CW$$.$$$", copy), "no working copy was made");
    check(copy == fuzzsupport::textModeWrite(text), "the working copy differs from the directory");
    std::string still;
    check(dir.read("GTMDIR.BBS", still) && still == directory, "the area directory changed");
    return 0;
}
