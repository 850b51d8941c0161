/*
 * Gives unit tests an in-memory screen to fill and read back, and scratch directories on the real
 * file system. Screen reads go to the shared console state, and filling the screen also restarts
 * the console call counts, so a test counts from its last fill. The directory helpers join
 * relative names onto one path made at construction and removed at destruction, and report failed
 * opens by throwing.
 */
#include "support/test_platform.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/runtime.h"
#include "support/console_calls.h"

namespace testsupport {

TestPlatform::TestPlatform() {
    consoleCalls() = {};
}

// Cells lie row by row, so with 80 columns column 3 of row 7 is index 6 * 80 + 2 = 482. Only the
// final index is checked: column 0 of row 2 reads the end of row 1 instead of throwing.
platform::Cell TestPlatform::cell(int col, int row) {
    return platform::consoleState().cells.at((row - 1) * platform::SCREEN_WIDTH + (col - 1));
}

std::string TestPlatform::rowText(int row, int fromCol, int toCol) {
    std::string text;
    for (int col = fromCol; col <= toCol; ++col)
        text.push_back(static_cast<char>(ch(col, row)));
    return text;
}

void TestPlatform::fillScreen(uint8_t fillCh, uint8_t fillAttr) {
    std::vector<uint8_t> pairs;
    for (int i = 0; i < platform::SCREEN_WIDTH * platform::SCREEN_HEIGHT; ++i) {
        pairs.push_back(fillCh);
        pairs.push_back(fillAttr);
    }
    platform::conPutText(1, 1, platform::SCREEN_WIDTH, platform::SCREEN_HEIGHT, pairs);
    // The fill itself must not show up in the counts a test checks.
    testsupport::consoleCalls() = {};
}

TempDir::TempDir() {
    std::string pattern = "/tmp/cullward-test-XXXXXX";
    // mkdtemp replaces the X's in place, so pattern holds the real path afterwards.
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::file(const std::string& relative) const {
    return path_ + "/" + relative;
}

void TempDir::write(const std::string& relative, const std::string& bytes) const {
    const std::filesystem::path target(file(relative));
    std::filesystem::create_directories(target.parent_path());
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + target.string());
}

std::string TempDir::read(const std::string& relative) const {
    std::ifstream in(file(relative), std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + file(relative));
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

bool TempDir::exists(const std::string& relative) const {
    struct stat st {};
    return ::stat(file(relative).c_str(), &st) == 0;
}

void TempDir::makeDir(const std::string& relative) const {
    std::filesystem::create_directories(file(relative));
}

std::vector<std::string> TempDir::list(const std::string& relative) const {
    std::vector<std::string> names;
    for (const auto& entry :
         std::filesystem::directory_iterator(relative.empty() ? path_ : file(relative))) {
        names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no fixed order, so sorting makes the result comparable.
    std::sort(names.begin(), names.end());
    return names;
}

std::string emulator() {
    const char* name = std::getenv("CULLWARD_EMULATED");
    return name == nullptr ? "" : name;
}

}  // namespace testsupport
