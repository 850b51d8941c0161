// The area directory, over arbitrary GTMDIR.BBS bytes, walked as a GLOBAL
// block walks it.
//
// Input: a byte whose low three bits give a number of scan results and whose
// bit 7 says the TOLVANE directory exists already; the results (each byte
// mod 3 is what the scan of one area gives, cycling: 1 ends the walk, as a
// search ended early does); then the area directory's bytes.
//
// The areas read, in order, are compared with a separate, simpler reading
// of the area-line rules: each path whole as written, however long, its
// description less the host's markup, its line number; the walk stops right
// after the first area whose result is 1. A path stored as the rule's area
// is never cut into another area's path. The working copy holds the
// directory as text mode reads and writes it, and the directory itself is
// never changed.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "config/area_directory.h"
#include "fuzz_platform.h"
#include "msgbase/rule.h"
#include "text_model.h"

using fuzzsupport::check;

namespace {

constexpr std::size_t kDescriptionChars = 99;

bool isPrefix(char c) {
    return c == '#' || c == '$' || c == '<' || c == '^' || c == '~';
}
bool isMarkup(char c) {
    return c == '$' || c == '%' || c == '&' || c == '[' || c == ']' || c == '~';
}

// One line of the directory, without its line feed.
std::optional<AreaLine> modelLine(const std::string& line, int number) {
    if (line.empty() || line[0] == ' ' || line[0] == '.')
        return std::nullopt;
    std::size_t at = line.find(' ');  // the first word is not used
    if (at == std::string::npos)
        return std::nullopt;
    while (at < line.size() && line[at] == ' ')
        ++at;
    while (at < line.size() && isPrefix(line[at]))
        ++at;
    if (at == line.size())
        return std::nullopt;
    AreaLine area;
    area.line = number;
    const std::size_t pathEnd = std::min(line.find_first_of(" ,", at), line.size());
    area.path = line.substr(at, pathEnd - at);
    const std::size_t space = line.find(' ', pathEnd);
    if (space != std::string::npos) {
        std::size_t d = space;
        while (d < line.size() && line[d] == ' ')
            ++d;
        for (; d < line.size(); ++d)
            if (!isMarkup(line[d]) && area.description.size() < kDescriptionChars)
                area.description.push_back(line[d]);
    }
    return area;
}

std::vector<AreaLine> modelAreas(const std::string& text) {
    std::vector<AreaLine> areas;
    int number = 1;
    for (std::size_t at = 0; at < text.size(); ++number) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        if (auto area = modelLine(text.substr(at, end - at), number))
            areas.push_back(std::move(*area));
        at = end + 1;
    }
    return areas;
}

std::string cstr(const std::string& s) {
    return s.substr(0, std::strlen(s.c_str()));
}

int resultFor(const std::string& results, std::size_t area) {
    if (results.empty())
        return 0;
    return static_cast<uint8_t>(results[area % results.size()]) % 3;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzzsupport::ScratchDir dir;
    fuzzsupport::resetPlatform();
    dir.clear();
    fuzzsupport::ByteReader in(data, size);
    const uint8_t head = in.u8();
    const std::string results = in.take(head & 7);
    const std::string directory = in.rest();
    if (head & 0x80)
        dir.makeDir("TOLVANE");
    dir.write("GTMDIR.BBS", directory);

    std::vector<AreaLine> got;
    {
        AreaDirectory areas;
        check(areas.open(dir.file("GTMDIR.BBS"), dir.path() + "/"),
              "the area directory did not open");
        while (const auto line = areas.next()) {
            got.push_back(*line);
            if (resultFor(results, got.size() - 1) == 1)
                break;
        }
    }

    const std::string text = fuzzsupport::textModeRead(directory);
    const std::vector<AreaLine> want = modelAreas(text);
    std::size_t expected = 0;
    bool stopped = false;
    while (expected < want.size() && !stopped)
        stopped = resultFor(results, expected++) == 1;
    check(got.size() == expected, "the walk read a different number of areas");
    int lastLine = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
        check(got[i].path == want[i].path, "an area path differs from the model");
        check(got[i].description == want[i].description, "a description differs from the model");
        check(got[i].line == want[i].line, "a line number differs from the model");
        check(got[i].line > lastLine, "the line numbers do not rise");
        lastLine = got[i].line;

        // As the walk stores it for the scan: never cut into another area's
        // path, kept whole for the scan to refuse, the field holding only
        // its beginning.
        Rule rule;
        storeAreaPath(rule, got[i].path);
        std::string whole = want[i].path;
        if (whole.empty() || whole.back() != '\\')
            whole.push_back('\\');
        if (whole.size() > AREA_PATH_CHARS) {
            check(rule.overlongAreaPath == whole, "a long area path was not kept whole");
        } else {
            check(fieldText(rule.areaPath) == cstr(whole), "a stored area path differs");
            check(rule.overlongAreaPath.empty(), "a short area path counted as too long");
        }
        check(wholeAreaPath(rule) == (whole.size() > AREA_PATH_CHARS ? whole : cstr(whole)),
              "the area path to open is not the whole one");
    }
    std::string copy;
    check(dir.read("TOLVANE/$$CW$$.$$$", copy), "no working copy was made");
    check(copy == fuzzsupport::textModeWrite(text), "the working copy differs from the directory");
    std::string still;
    check(dir.read("GTMDIR.BBS", still) && still == directory, "the area directory changed");
    return 0;
}
