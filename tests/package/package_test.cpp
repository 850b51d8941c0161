// The Debian package as `make package` builds it: built once here with the
// build tree's own CPack configuration into a temporary directory, then its
// file name, its files with their modes, its control fields and conffiles,
// its documents, its systemd units and their sandbox's exposure as
// systemd-analyze rates it. Skips, saying why, where dpkg-deb, the tools CPack
// needs for the Depends field or systemd-analyze are missing. Last, what
// `make install PREFIX=` writes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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
        if (CULLWARD_CROSS_COMPILED) {
            // dpkg-shlibdeps names the dependencies from dpkg's own records of
            // the libraries, and the host has none for the target's.
            skipReason_ = "a cross build: its package is built on the machine it is for";
            return;
        }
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
        {DOC + "examples/cullward.logrotate", "-rw-r--r--"},
        {"./lib/systemd/system/cullward.service", "-rw-r--r--"},
        {"./lib/systemd/system/cullward.timer", "-rw-r--r--"},
        {"./etc/default/cullward", "-rw-r--r--"},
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
            // No unit is linked into a .wants directory: nothing is enabled.
            EXPECT_TRUE(path == "./etc/" || path == "./etc/default/" ||
                        path.rfind("./usr/", 0) == 0 ||
                        path.rfind("./lib/systemd/system/", 0) == 0 || path == "./lib/" ||
                        path == "./lib/systemd/")
                << line;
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

// The units are the package's own, in the directory systemd reads the
// distribution's units from; no maintainer script enables or starts them.
TEST_F(DebianPackage, ShipsTheUnitsNeitherEnabledNorStarted) {
    const std::string service = readFile(unpacked("lib/systemd/system/cullward.service"));
    for (const char* line :
         {"[Service]", "Type=oneshot", "EnvironmentFile=/etc/default/cullward",
          "ExecStart=/usr/bin/cullward /LOG",
          "CapabilityBoundingSet=CAP_CHOWN CAP_DAC_OVERRIDE "
          "CAP_FOWNER",
          "UMask=0027", "ProtectSystem=strict", "SystemCallFilter=@system-service"}) {
        EXPECT_TRUE(hasLine(service, line)) << line << "\n" << service;
    }
    EXPECT_NE(service.find("\nTimeoutStartSec="), std::string::npos) << service;
    // As shipped it runs as root: User= is the admin's drop-in.
    EXPECT_EQ(service.find("\nUser="), std::string::npos) << service;
    const std::string timer = readFile(unpacked("lib/systemd/system/cullward.timer"));
    for (const char* line :
         {"[Timer]", "OnCalendar=*-*-* 03:30:00", "Persistent=true", "WantedBy=timers.target"}) {
        EXPECT_TRUE(hasLine(timer, line)) << line << "\n" << timer;
    }
    const CommandResult control = run("dpkg-deb --ctrl-tarfile " + quote(deb_) + " | tar -t");
    ASSERT_EQ(control.status, 0) << control.output;
    std::vector<std::string> members = lines(control.output);
    std::sort(members.begin(), members.end());
    EXPECT_EQ(members, (std::vector<std::string>{"./conffiles", "./control", "./md5sums"}));
}

// /etc/default/cullward is a conffile that sets nothing until the admin does
// (a run without GTPATH ends at once), and shows how GTPATH keeps its
// backslash.
TEST_F(DebianPackage, EnvironmentFileIsACommentedConffile) {
    const CommandResult conffiles = run("dpkg-deb --info " + quote(deb_) + " conffiles");
    ASSERT_EQ(conffiles.status, 0) << conffiles.output;
    EXPECT_EQ(conffiles.output, "/etc/default/cullward\n");
    const std::string defaults = readFile(unpacked("etc/default/cullward"));
    ASSERT_FALSE(defaults.empty());
    for (const std::string& line : lines(defaults))
        EXPECT_TRUE(line.empty() || line[0] == '#') << line;
    EXPECT_TRUE(hasLine(defaults, "#GTPATH='C:\\BBS'")) << defaults;
    EXPECT_NE(defaults.find("\n#CULLWARD_DRIVE_C="), std::string::npos) << defaults;
}

// systemd's own rating of the shipped service's sandbox.
TEST_F(DebianPackage, ServiceExposureAtMostTwo) {
    if (!have("systemd-analyze"))
        GTEST_SKIP() << "systemd-analyze is not installed; the exposure is not measured";
    if (run("systemd-analyze security --help").output.find("--offline") == std::string::npos)
        GTEST_SKIP() << "this systemd-analyze has no --offline; the exposure is not measured";
    const CommandResult rated = run("systemd-analyze security --offline=yes " +
                                    quote(unpacked("lib/systemd/system/cullward.service")));
    const std::string key = "Overall exposure level for cullward.service: ";
    const std::size_t at = rated.output.find(key);
    ASSERT_NE(at, std::string::npos) << rated.output;
    const double exposure = std::strtod(rated.output.c_str() + at + key.size(), nullptr);
    EXPECT_GT(exposure, 0.0) << rated.output;
    EXPECT_LE(exposure, 2.0) << rated.output;
}

TEST_F(DebianPackage, LogrotateExampleForTheActivityLog) {
    const std::string rotate =
        readFile(unpacked("usr/share/doc/cullward/examples/cullward.logrotate"));
    EXPECT_NE(rotate.find("/BBS/TOLVANE/CULLWARD.LOG {\n"), std::string::npos) << rotate;
    // The new log is the BBS's account's, with its mode, from the rotation on.
    EXPECT_NE(rotate.find("\n    create 0640 "), std::string::npos) << rotate;
}

// `make install PREFIX=/usr/local`: the units name the program where this
// install put it, whatever prefix the build was configured with, and an
// environment file the admin has edited is kept by the next install.
TEST(InstallPrefix, UnitsNameTheInstalledProgram) {
    testsupport::TempDir dest;
    const std::string install = "DESTDIR=" + quote(dest.path()) + " " + CMAKE_COMMAND +
                                " --install " + quote(CULLWARD_BUILD_DIR) + " --prefix /usr/local";
    const CommandResult first = run(install);
    ASSERT_EQ(first.status, 0) << first.output;
    EXPECT_TRUE(std::filesystem::exists(dest.file("usr/local/bin/cullward")));
    const std::string service = dest.read("usr/local/lib/systemd/system/cullward.service");
    EXPECT_TRUE(hasLine(service, "ExecStart=/usr/local/bin/cullward /LOG")) << service;
    EXPECT_TRUE(hasLine(service, "EnvironmentFile=/usr/local/etc/default/cullward")) << service;
    EXPECT_TRUE(dest.exists("usr/local/lib/systemd/system/cullward.timer"));

    const std::string edited = "GTPATH='D:\\BBS'\n";
    dest.write("usr/local/etc/default/cullward", edited);
    const CommandResult again = run(install);
    ASSERT_EQ(again.status, 0) << again.output;
    EXPECT_EQ(dest.read("usr/local/etc/default/cullward"), edited);
}

}  // namespace
