// The Debian package as `make package` builds it: built once here with the
// build tree's own CPack configuration into a temporary directory, then its
// file name, its files with their modes, its control fields and the contents
// of its documents and example units. Skips, saying why, where dpkg-deb or
// the tools CPack needs for the Depends field are missing.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_platform.h"

namespace {

struct CommandResult {
    int status = -1;
    std::string output;
};

CommandResult run(const std::string& command) {
    CommandResult result;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return result;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;)
        result.output.append(buf, n);
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string quote(const std::string& text) {
    std::string out = "'";
    for (const char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

bool have(const char* tool) {
    return run(std::string("command -v ") + tool + " >/dev/null").status == 0;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

bool hasLine(const std::string& text, const std::string& wanted) {
    for (const std::string& line : lines(text)) {
        if (line == wanted)
            return true;
    }
    return false;
}

const std::string DOC = "./usr/share/doc/cullward/";

class DebianPackage : public ::testing::Test {
  protected:
    // One package for every test of the run.
    static void SetUpTestSuite() {
        for (const char* tool : {"dpkg-deb", "dpkg-shlibdeps", "file"}) {
            if (!have(tool)) {
                skipReason_ = std::string(tool) + " is not installed; the package is not built";
                return;
            }
        }
        dir_ = new testsupport::TempDir;
        const CommandResult built = run(std::string(CPACK_COMMAND) + " -G DEB --config " +
                                        quote(CPACK_CONFIG) + " -B " + quote(dir_->path()));
        buildLog_ = built.output;
        for (const auto& entry : std::filesystem::directory_iterator(dir_->path())) {
            if (entry.path().extension() == ".deb")
                debs_.push_back(entry.path().filename().string());
        }
        if (debs_.size() == 1)
            deb_ = dir_->file(debs_[0]);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override {
        if (!skipReason_.empty())
            GTEST_SKIP() << skipReason_;
        ASSERT_EQ(debs_.size(), 1u) << buildLog_;
    }

    // The package's files, unpacked once.
    static std::string unpacked(const std::string& relative) {
        const std::string root = dir_->file("root");
        if (!std::filesystem::exists(root)) {
            const CommandResult x = run("dpkg-deb -x " + quote(deb_) + " " + quote(root));
            EXPECT_EQ(x.status, 0) << x.output;
        }
        return root + "/" + relative;
    }

    static inline std::string skipReason_;
    static inline testsupport::TempDir* dir_ = nullptr;
    static inline std::string buildLog_;
    static inline std::vector<std::string> debs_;
    static inline std::string deb_;
};

TEST_F(DebianPackage, NamedAfterVersionAndArchitecture) {
    const CommandResult arch = run("dpkg --print-architecture");
    ASSERT_EQ(arch.status, 0) << arch.output;
    EXPECT_EQ(debs_[0], "cullward_" CULLWARD_VERSION "_" + lines(arch.output).at(0) + ".deb");
}

TEST_F(DebianPackage, ListsItsFilesWithTheirModes) {
    const CommandResult listed = run("dpkg-deb -c " + quote(deb_));
    ASSERT_EQ(listed.status, 0) << listed.output;
    const std::map<std::string, std::string> wanted = {
        {"./usr/bin/cullward", "-rwxr-xr-x"},
        {"./usr/share/man/man1/cullward.1.gz", "-rw-r--r--"},
        {DOC + "README.md", "-rw-r--r--"},
        {DOC + "copyright", "-rw-r--r--"},
        {DOC + "changelog.gz", "-rw-r--r--"},
        {DOC + "examples/CULLWARD.CNF", "-rw-r--r--"},
        {DOC + "examples/cullward.service", "-rw-r--r--"},
        {DOC + "examples/cullward.timer", "-rw-r--r--"},
        {DOC + "examples/cullward.default", "-rw-r--r--"},
    };
    std::map<std::string, std::string> files;
    for (const std::string& line : lines(listed.output)) {
        // mode owner size date time path
        std::istringstream in(line);
        std::string mode, owner, size, date, time, path;
        in >> mode >> owner >> size >> date >> time >> path;
        EXPECT_EQ(owner, "root/root") << line;
        if (mode[0] == 'd') {
            EXPECT_EQ(mode, "drwxr-xr-x") << line;
            EXPECT_EQ(path.rfind("./usr/", 0), 0u) << line;
        } else {
            files[path] = mode;
        }
    }
    EXPECT_EQ(files, wanted);
}

TEST_F(DebianPackage, ShowsItsControlFields) {
    const CommandResult info = run("dpkg-deb -I " + quote(deb_));
    ASSERT_EQ(info.status, 0) << info.output;
    const std::string& text = info.output;
    EXPECT_TRUE(hasLine(text, " Package: cullward")) << text;
    EXPECT_TRUE(hasLine(text, " Version: " CULLWARD_VERSION)) << text;
    EXPECT_TRUE(hasLine(text, " Section: comm")) << text;
    EXPECT_TRUE(hasLine(text, " Priority: optional")) << text;
    EXPECT_TRUE(
        hasLine(text, " Description: message-base maintenance for a DOS bulletin-board system"))
        << text;
    EXPECT_NE(text.find("\n  CULLWARD reads a rule file and"), std::string::npos)
        << "the long description";
    const CommandResult fields = run("dpkg-deb -f " + quote(deb_) + " Maintainer Depends");
    ASSERT_EQ(fields.status, 0) << fields.output;
    const std::vector<std::string> values = lines(fields.output);
    ASSERT_EQ(values.size(), 2u) << fields.output;
    EXPECT_NE(values[0].find(" <"), std::string::npos) << values[0];
    EXPECT_EQ(values[0].back(), '>') << values[0];
    // Computed from the libraries the program links.
    EXPECT_EQ(values[1].rfind("Depends: ", 0), 0u) << values[1];
    EXPECT_NE(values[1].find("libc6 (>= "), std::string::npos) << values[1];
    EXPECT_NE(values[1].find("libstdc++6"), std::string::npos) << values[1];
}

TEST_F(DebianPackage, ManualPageAndProgramAreTheBuiltOnes) {
    const CommandResult page =
        run("gzip -dc " + quote(unpacked("usr/share/man/man1/cullward.1.gz")));
    ASSERT_EQ(page.status, 0) << page.output;
    EXPECT_EQ(page.output, readFile(CULLWARD_SOURCE_DIR "/cullward.1"));
    EXPECT_EQ(readFile(unpacked("usr/share/doc/cullward/README.md")),
              readFile(CULLWARD_SOURCE_DIR "/README.md"));
    const CommandResult version = run(quote(unpacked("usr/bin/cullward")) + " --version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.output.rfind("cullward 3.1\n", 0), 0u) << version.output;
    const CommandResult symbols = run("file -L " + quote(unpacked("usr/bin/cullward")));
    EXPECT_NE(symbols.output.find(", stripped"), std::string::npos) << symbols.output;
}

TEST_F(DebianPackage, ExampleUnitsForANightlyRun) {
    const std::string service =
        readFile(unpacked("usr/share/doc/cullward/examples/cullward.service"));
    for (const char* line : {"[Service]", "Type=oneshot", "EnvironmentFile=/etc/default/cullward",
                             "ExecStart=/usr/bin/cullward /LOG"}) {
        EXPECT_TRUE(hasLine(service, line)) << line << "\n" << service;
    }
    EXPECT_NE(service.find("\nUser="), std::string::npos) << service;
    const std::string timer = readFile(unpacked("usr/share/doc/cullward/examples/cullward.timer"));
    for (const char* line :
         {"[Timer]", "OnCalendar=*-*-* 03:30:00", "Persistent=true", "WantedBy=timers.target"}) {
        EXPECT_TRUE(hasLine(timer, line)) << line << "\n" << timer;
    }
    // The environment file the service reads keeps the backslash of GTPATH.
    const std::string defaults =
        readFile(unpacked("usr/share/doc/cullward/examples/cullward.default"));
    EXPECT_TRUE(hasLine(defaults, "GTPATH='C:\\BBS'")) << defaults;
    EXPECT_NE(defaults.find("\nCULLWARD_DRIVE_C="), std::string::npos) << defaults;
}

}  // namespace
