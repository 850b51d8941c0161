// The layers as the README draws them, read off the sources: each directory
// includes only itself and the ones below it, the message base and the
// screens know nothing of each other, and nothing above the platform asks
// which system it is built for.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Each layer maps to the directories its files may include, itself among them. Both tests walk
// this map, so a new directory under src needs its own entry to be checked.
const std::map<std::string, std::set<std::string>> kMayInclude = {
    {"platform", {"platform"}},
    {"winkit", {"winkit", "platform"}},
    {"screens", {"screens", "winkit", "platform"}},
    {"msgbase", {"msgbase", "platform"}},
    {"config", {"config", "msgbase", "platform"}},
    {"run", {"run", "config", "msgbase", "screens", "winkit", "platform"}},
};

struct SourceLine {
    std::string file;
    int number;
    std::string text;
};

// Collects the lines of each .cpp and .h file under the layer, at any depth. Numbers start at 1
// and paths are relative to the source root, so a failure message points straight at the line.
std::vector<SourceLine> linesUnder(const std::string& layer) {
    std::vector<SourceLine> lines;
    const fs::path root = fs::path(CULLWARD_SOURCE_DIR) / "src" / layer;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h"))
            continue;
        std::ifstream in(entry.path());
        std::string text;
        for (int number = 1; std::getline(in, text); ++number)
            lines.push_back(
                {entry.path().lexically_relative(CULLWARD_SOURCE_DIR).string(), number, text});
    }
    return lines;
}

TEST(Layers, EveryIncludePointsDownOrSideways) {
    // Captures the first directory of a quoted include. Angle bracket includes and quoted names
    // without a directory do not match and are passed over.
    const std::regex include(R"(^\s*#\s*include\s+"([a-z_]+)/)");
    for (const auto& [layer, allowed] : kMayInclude) {
        const std::vector<SourceLine> lines = linesUnder(layer);
        // Without this check an empty or emptied directory would pass, since no line could break
        // the rule.
        EXPECT_FALSE(lines.empty()) << "no sources under src/" << layer;
        for (const SourceLine& line : lines) {
            std::smatch found;
            if (!std::regex_search(line.text, found, include))
                continue;
            // For example, "winkit/text_window.h" is accepted under screens but fails under
            // msgbase, and so does a directory the map does not know.
            EXPECT_TRUE(allowed.count(found[1].str()) == 1)
                << line.file << ":" << line.number << " includes " << found[1] << "/";
        }
    }
}

TEST(Layers, NoSystemTestAboveThePlatform) {
    // Matches a conditional directive and a system macro on the same line; the macro's name
    // elsewhere in the code does not count.
    const std::regex systemTest(
        R"(^\s*#\s*(if|ifdef|ifndef|elif).*(_WIN32|_WIN64|__linux__|__unix__|__APPLE__|_MSC_VER|__MINGW))");
    for (const auto& [layer, allowed] : kMayInclude) {
        // The platform layer is where the systems are told apart, so it is left out.
        if (layer == "platform")
            continue;
        for (const SourceLine& line : linesUnder(layer))
            EXPECT_FALSE(std::regex_search(line.text, systemTest))
                << line.file << ":" << line.number << ": " << line.text;
    }
}

}  // namespace
