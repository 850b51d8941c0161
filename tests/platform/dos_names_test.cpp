#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "file_test_helpers.h"
#include "platform/files_internal.h"
#include "support/file_faults.h"

namespace {

using filetest::DriveTest;
using filetest::ScopedEnv;
using platform::resolveDosName;

class DosNames : public DriveTest {
  protected:
    void SetUp() override {
        DriveTest::SetUp();
        tmp.write("Bbs/Area1/Message.ctl", "");
        tmp.write("Bbs/Area1/gtmsgs/00001.Mes", "");
        tmp.write("Bbs/GTMDIR.BBS", "");
    }
    std::string host(const std::string& relative) const { return tmp.file(relative); }
};

struct NameCase {
    const char* dosName;
    const char* hostRelative;
};

TEST_F(DosNames, UpperCaseDosNamesFindTheMixedCaseTree) {
    const NameCase cases[] = {
        {"C:\\BBS\\AREA1\\MESSAGE.CTL", "Bbs/Area1/Message.ctl"},
        {"c:\\bbs\\area1\\gtmsgs\\00001.MES", "Bbs/Area1/gtmsgs/00001.Mes"},
        {"C:/BBS/AREA1/GTMSGS/00001.MES", "Bbs/Area1/gtmsgs/00001.Mes"},
        {"C:\\BBS/Area1\\\\MESSAGE.CTL", "Bbs/Area1/Message.ctl"},
        {"C:\\BBS\\GTMDIR.BBS", "Bbs/GTMDIR.BBS"},
        {"C:\\BBS\\AREA1\\", "Bbs/Area1"},
        {"C:BBS\\AREA1", "Bbs/Area1"},
        {"C:\\BBS\\.\\AREA1\\..\\GTMDIR.BBS", "Bbs/GTMDIR.BBS"},
    };
    for (const NameCase& c : cases) {
        EXPECT_EQ(resolveDosName(c.dosName), host(c.hostRelative)) << c.dosName;
    }
    EXPECT_EQ(resolveDosName("C:\\"), tmp.path());
    EXPECT_EQ(resolveDosName("C:"), tmp.path());
}

TEST_F(DosNames, NamesThatDoNotExistKeepTheirSpelling) {
    EXPECT_EQ(resolveDosName("C:\\BBS\\AREA1\\GTMSGS\\00002.$$$"),
              host("Bbs/Area1/gtmsgs/00002.$$$"));
    EXPECT_EQ(resolveDosName("C:\\BBS\\TOLVANE\\CULLWARD.LOG"), host("Bbs/TOLVANE/CULLWARD.LOG"));
    // Below a missing directory nothing can match, whatever the case.
    tmp.write("Elsewhere/log", "");
    EXPECT_EQ(resolveDosName("C:\\NOPE2\\ELSEWHERE\\LOG"), host("NOPE2/ELSEWHERE/LOG"));
}

// On a mapped drive ".." is worked out on the name, as DOS does, and never
// climbs above the drive's root: not through the root itself, and not
// through a symlink inside the drive that leads elsewhere.
TEST_F(DosNames, DotDotNeverLeavesAMappedDrive) {
    testsupport::TempDir outside;
    outside.write("Deep/Er/file", "");
    ASSERT_EQ(symlink(outside.file("Deep/Er").c_str(), tmp.file("Link").c_str()), 0);
    const NameCase cases[] = {
        {"C:\\..\\BBS\\GTMDIR.BBS", "Bbs/GTMDIR.BBS"},
        {"C:\\..\\..\\..\\BBS\\AREA1\\MESSAGE.CTL", "Bbs/Area1/Message.ctl"},
        {"C:..\\BBS\\GTMDIR.BBS", "Bbs/GTMDIR.BBS"},
        {"C:/../BBS/GTMDIR.BBS", "Bbs/GTMDIR.BBS"},
        {"C:\\BBS\\AREA1\\..\\..\\..\\X\\AREA\\", "X/AREA"},
        {"C:\\BBS\\..\\..\\BBS\\AREA1\\", "Bbs/Area1"},
        {"C:\\LINK\\..\\..\\BBS\\GTMDIR.BBS", "Bbs/GTMDIR.BBS"},
        {"C:\\NOPE\\..\\BBS\\GTMDIR.BBS", "Bbs/GTMDIR.BBS"},
    };
    for (const NameCase& c : cases) {
        EXPECT_EQ(resolveDosName(c.dosName), host(c.hostRelative)) << c.dosName;
    }
    for (const char* root : {"C:\\..", "C:..\\..\\", "C:\\.\\..\\."}) {
        EXPECT_EQ(resolveDosName(root), tmp.path()) << root;
    }
}

// Names without a drive are host names and keep their ".." as the host reads it.
TEST_F(DosNames, DotDotInNamesWithoutADriveIsLeftToTheHost) {
    EXPECT_EQ(resolveDosName("\\NOSUCHROOT\\..\\TMP"), "/NOSUCHROOT/../TMP");
    EXPECT_EQ(resolveDosName("NOSUCHDIR\\..\\..\\X"), "NOSUCHDIR/../../X");
}

TEST_F(DosNames, ExactSpellingWinsOverOtherCases) {
    tmp.write("Dup/file.txt", "lower");
    tmp.write("Dup/FILE.TXT", "upper");
    tmp.write("Dup/File.Txt", "mixed");
    EXPECT_EQ(resolveDosName("C:\\DUP\\file.txt"), host("Dup/file.txt"));
    EXPECT_EQ(resolveDosName("C:\\DUP\\File.Txt"), host("Dup/File.Txt"));
    // No exact match: the choice is stable (lowest in byte order).
    EXPECT_EQ(resolveDosName("C:\\DUP\\fILE.TXt"), host("Dup/FILE.TXT"));
}

TEST_F(DosNames, OnlyAsciiLettersFoldTogether) {
    tmp.write("Set/caf\xe9.txt", "");
    tmp.write("Set/a_b", "");
    // Missing, it keeps its code page 437 reading: 0xC9 is the glyph ╔.
    EXPECT_EQ(resolveDosName("C:\\SET\\CAF\xc9.TXT"), host("Set/CAF\u2554.TXT"));
    EXPECT_EQ(resolveDosName("C:\\SET\\CAF\xe9.TXT"), host("Set/caf\xe9.txt"));
    EXPECT_EQ(resolveDosName("C:\\SET\\A_B"), host("Set/a_b"));
    // '_' (0x5F) is not a letter: it must not match '\x7f' or anything else.
    EXPECT_EQ(resolveDosName("C:\\SET\\A\x7f"
                             "B"),
              host("Set/A\x7f"
                   "B"));
}

TEST_F(DosNames, DriveMappingIsReadEachTimeAndAnyLetterCaseWorks) {
    testsupport::TempDir other;
    other.write("Hosts/Areas.Dir", "");
    {
        ScopedEnv drive("CULLWARD_DRIVE_D", (other.path() + "/").c_str());
        EXPECT_EQ(resolveDosName("D:\\HOSTS\\AREAS.DIR"), other.file("Hosts/Areas.Dir"));
        EXPECT_EQ(resolveDosName("d:\\hosts\\areas.dir"), other.file("Hosts/Areas.Dir"));
    }
    EXPECT_EQ(resolveDosName("D:\\HOSTS\\AREAS.DIR"), "");
    ScopedEnv remapped("CULLWARD_DRIVE_C", other.path().c_str());
    EXPECT_EQ(resolveDosName("C:\\HOSTS\\AREAS.DIR"), other.file("Hosts/Areas.Dir"));
}

TEST_F(DosNames, UnmappedDriveFailsEveryOpenAsAMissingFile) {
    ScopedEnv unset("CULLWARD_DRIVE_Q", nullptr);
    ScopedEnv empty("CULLWARD_DRIVE_R", "");
    for (const char* name : {"Q:\\BBS\\GTMDIR.BBS", "r:\\BBS\\GTMDIR.BBS"}) {
        EXPECT_EQ(resolveDosName(name), "") << name;
        platform::TextStream text;
        errno = 0;
        EXPECT_FALSE(text.open(name, platform::TextMode::Read));
        EXPECT_EQ(errno, ENOENT);
        EXPECT_FALSE(text.open(name, platform::TextMode::Write));
        EXPECT_FALSE(text.open(name, platform::TextMode::Append));
        platform::RecordFile records;
        errno = 0;
        EXPECT_FALSE(records.open(name));
        EXPECT_EQ(errno, ENOENT);
        EXPECT_FALSE(platform::fileExists(name));
        EXPECT_FALSE(platform::removeFile(name));
        EXPECT_FALSE(platform::makeDirectory(name));
        EXPECT_FALSE(platform::renameFile("C:\\BBS\\GTMDIR.BBS", name));
        EXPECT_FALSE(platform::replaceFile("C:\\BBS\\GTMDIR.BBS", name));
    }
    EXPECT_TRUE(tmp.exists("Bbs/GTMDIR.BBS"));
}

TEST_F(DosNames, UnmappedDrivesAreNamedOnceInTheExitNote) {
    platform::clearNameCache();
    EXPECT_EQ(platform::unmappedDriveNote(), "");
    ScopedEnv unset("CULLWARD_DRIVE_Q", nullptr);
    platform::resolveDosName("Q:\\BBS\\GTMDIR.BBS");
    platform::resolveDosName("q:\\BBS\\TOLVANE\\CULLWARD.CNF");
    platform::resolveDosName("C:\\BBS\\GTMDIR.BBS");  // mapped: no note
    EXPECT_EQ(platform::unmappedDriveNote(),
              "cullward: drive Q: has no mapping, so nothing on it could be opened; set "
              "CULLWARD_DRIVE_Q to the directory that stands for it\n");
    platform::clearNameCache();
}

TEST_F(DosNames, NamesWithoutDriveFromTheRootAreAbsolute) {
    // qemu-user with a sysroot (-L) shows the guest that sysroot when it lists
    // "/", so the root's own names cannot be found without regard to case.
    if (!testsupport::emulator().empty())
        GTEST_SKIP() << "under " << testsupport::emulator()
                     << " a listing of / shows the emulator's sysroot, not the root";
    // The temporary directory's own path, upper-cased and in DOS form.
    std::string dosForm;
    for (char c : tmp.path()) {
        dosForm += c == '/' ? '\\' : static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    }
    EXPECT_EQ(resolveDosName(dosForm + "\\BBS\\AREA1\\MESSAGE.CTL"), host("Bbs/Area1/Message.ctl"));
}

TEST_F(DosNames, NamesWithoutDriveAreRelativeToTheCurrentDirectory) {
    char saved[4096];
    ASSERT_NE(::getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(::chdir(tmp.path().c_str()), 0);
    const std::string relative = resolveDosName("BBS\\AREA1\\MESSAGE.CTL");
    const std::string created = resolveDosName("NEW.TXT");
    const std::string dotted = resolveDosName(".\\BBS\\GTMDIR.BBS");
    ASSERT_EQ(::chdir(saved), 0);
    EXPECT_EQ(relative, "Bbs/Area1/Message.ctl");
    EXPECT_EQ(created, "NEW.TXT");
    EXPECT_EQ(dotted, "./Bbs/GTMDIR.BBS");
}

TEST_F(DosNames, ACachedNameRenamedBehindOurBackIsNeverReturned) {
    ASSERT_EQ(resolveDosName("C:\\BBS\\AREA1\\MESSAGE.CTL"), host("Bbs/Area1/Message.ctl"));
    {
        // Renamed within the same clock tick, the directory looks unchanged.
        filetest::KeepModificationTime sameTick(host("Bbs/Area1"));
        ASSERT_EQ(std::rename(host("Bbs/Area1/Message.ctl").c_str(),
                              host("Bbs/Area1/message.CTL").c_str()),
                  0);
    }
    EXPECT_EQ(resolveDosName("C:\\BBS\\AREA1\\MESSAGE.CTL"), host("Bbs/Area1/message.CTL"));
    {
        filetest::KeepModificationTime sameTick(host("Bbs/Area1"));
        ASSERT_EQ(std::remove(host("Bbs/Area1/message.CTL").c_str()), 0);
    }
    EXPECT_EQ(resolveDosName("C:\\BBS\\AREA1\\MESSAGE.CTL"), host("Bbs/Area1/MESSAGE.CTL"));
}

TEST_F(DosNames, AFileCreatedBehindOurBackIsFoundAfterAMiss) {
    EXPECT_EQ(resolveDosName("C:\\BBS\\AREA1\\NEW.MES"), host("Bbs/Area1/NEW.MES"));
    {
        // The listing was read within a second of the area's last change, so
        // a change in the same tick could hide behind an unchanged time.
        filetest::KeepModificationTime sameTick(host("Bbs/Area1"));
        tmp.write("Bbs/Area1/new.mes", "");
    }
    EXPECT_EQ(resolveDosName("C:\\BBS\\AREA1\\NEW.MES"), host("Bbs/Area1/new.mes"));
}

// The same in a listing that is read within a second of the area's change:
// a name of few letters has its spellings tried on the disk, the lowest in
// byte order taken, and the directory is not read again for it; one of many
// letters reads the directory again. Either way the host's file is found.
TEST_F(DosNames, FilesCreatedBehindOurBackInAFreshListingAreFoundEveryWay) {
    EXPECT_EQ(resolveDosName("C:\\BBS\\AREA1\\GTMSGS\\00002.MES"),
              host("Bbs/Area1/gtmsgs/00002.MES"));
    {
        filetest::KeepModificationTime sameTick(host("Bbs/Area1/gtmsgs"));
        for (const char* made : {"00002.mEs", "00003.mes", "00003.Mes", "new.mes", "Received.Msg"})
            tmp.write(std::string("Bbs/Area1/gtmsgs/") + made, "");
    }
    const long listed = filefaults::directoriesListed();
    const NameCase fewLetters[] = {
        {"C:\\BBS\\AREA1\\GTMSGS\\00002.MES", "Bbs/Area1/gtmsgs/00002.mEs"},
        {"C:\\BBS\\AREA1\\GTMSGS\\00003.MES", "Bbs/Area1/gtmsgs/00003.Mes"},
        {"C:\\BBS\\AREA1\\GTMSGS\\NEW.MES", "Bbs/Area1/gtmsgs/new.mes"}};
    for (const auto& [dosName, hostRelative] : fewLetters)
        EXPECT_EQ(resolveDosName(dosName), host(hostRelative)) << dosName;
    EXPECT_EQ(filefaults::directoriesListed(), listed);
    EXPECT_EQ(resolveDosName("C:\\BBS\\AREA1\\GTMSGS\\RECEIVED.MSG"),
              host("Bbs/Area1/gtmsgs/Received.Msg"));
}

TEST_F(DosNames, ALargeAreaIsListedOnceForManyLookups) {
    tmp.makeDir("Big/gtmsgs");
    for (int i = 1; i <= 3000; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "Big/gtmsgs/%05d.mes", i);
        tmp.write(name, "");
    }
    filetest::ageDirectory(tmp.file("Big/gtmsgs"));
    const long listed = filefaults::directoriesListed();
    for (int i = 1; i <= 3000; ++i) {
        char dos[64];
        char expected[32];
        std::snprintf(dos, sizeof dos, "C:\\BIG\\GTMSGS\\%05d.MES", i);
        std::snprintf(expected, sizeof expected, "Big/gtmsgs/%05d.mes", i);
        ASSERT_EQ(resolveDosName(dos), host(expected));
    }
    // Names that are not there are answered from the listing as well.
    EXPECT_EQ(resolveDosName("C:\\BIG\\GTMSGS\\00001.$$$"), host("Big/gtmsgs/00001.$$$"));
    // Listed once each: the tree's root (for "Big"), Big and the area itself.
    EXPECT_EQ(filefaults::directoriesListed() - listed, 3);
}

TEST_F(DosNames, ManyDirectoriesStayCorrectWhenOldListingsAreDropped) {
    for (int i = 0; i < 100; ++i) {
        tmp.write("Areas/Area" + std::to_string(i) + "/message.ctl", "");
    }
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 100; ++i) {
            const std::string area = "Areas/Area" + std::to_string(i);
            ASSERT_EQ(resolveDosName("C:\\AREAS\\AREA" + std::to_string(i) + "\\MESSAGE.CTL"),
                      host(area + "/message.ctl"));
        }
    }
}

}  // namespace

namespace {

TEST_F(DosNames, ACachedDirectoryThatWasRenamedIsLookedUpAgain) {
    const char* name = "C:\\BBS\\AREA1\\GTMSGS\\00001.MES";
    EXPECT_EQ(resolveDosName(name), host("Bbs/Area1/gtmsgs/00001.Mes"));
    // The host renames the directory under us: the old answer is gone.
    ASSERT_EQ(std::rename(host("Bbs/Area1/gtmsgs").c_str(), host("Bbs/Area1/GtMsgs").c_str()), 0);
    EXPECT_EQ(resolveDosName(name), host("Bbs/Area1/GtMsgs/00001.Mes"));
    // And a file made in it afterwards is found through the same directory.
    tmp.write("Bbs/Area1/GtMsgs/00002.mes", "");
    EXPECT_EQ(resolveDosName("C:\\BBS\\AREA1\\GTMSGS\\00002.MES"),
              host("Bbs/Area1/GtMsgs/00002.mes"));
}

TEST_F(DosNames, ADriveMappedElsewhereIsNotAnsweredFromTheCache) {
    EXPECT_EQ(resolveDosName("C:\\BBS\\AREA1\\MESSAGE.CTL"), host("Bbs/Area1/Message.ctl"));
    testsupport::TempDir other;
    other.write("bbs/area1/message.ctl", "");
    ScopedEnv remapped("CULLWARD_DRIVE_C", other.path().c_str());
    EXPECT_EQ(resolveDosName("C:\\BBS\\AREA1\\MESSAGE.CTL"), other.file("bbs/area1/message.ctl"));
}

}  // namespace

namespace {

// A name's bytes are code page 437: "C:\BBS\<C3 A9>\" is the folder ├⌐. Copy
// tools that take the bytes for UTF-8 (or keep them as they are) leave the
// folder é, which is the name's other reading.
const char* const AREA_BYTES = "\xC3\xA9";
const std::string CP437_READING = "\u251C\u2310";  // ├⌐
const std::string RAW_READING = "\xC3\xA9";        // é, as the bytes stand

// What a name resolved to: a path under the tree, or refused as ambiguous.
struct ReadingCase {
    const char* what;
    std::vector<std::string> tree;  // files made, relative to the drive
    std::string dosName;            // after "C:\"
    std::string resolved;           // relative; "" for refused
};

void PrintTo(const ReadingCase& c, std::ostream* os) {
    *os << c.what;
}

class DosNameReadings : public DosNames, public ::testing::WithParamInterface<ReadingCase> {};

// Exact code page 437 reading, then that reading without regard to case;
// then the raw bytes, exact and without regard to case. Both readings
// finding a file, and not the same, is refused.
TEST_P(DosNameReadings, CodePage437FirstAndBothReadingsRefused) {
    const ReadingCase& c = GetParam();
    for (const std::string& file : c.tree)
        tmp.write(file, file);
    errno = 0;
    const std::string got = resolveDosName("C:\\" + c.dosName);
    if (c.resolved.empty()) {
        EXPECT_EQ(got, "");
        EXPECT_EQ(errno, platform::AMBIGUOUS_NAME);
    } else {
        EXPECT_EQ(got, host(c.resolved));
    }
    // The same answer through the opens' own first try.
    EXPECT_EQ(platform::detail::dosNameAsSpelled("C:\\" + c.dosName), got);
}

const std::string AREA = std::string("AREA") + AREA_BYTES;
INSTANTIATE_TEST_SUITE_P(
    Cases, DosNameReadings,
    ::testing::Values(
        ReadingCase{"OnlyCodePage437",
                    {CP437_READING + "/M.CTL"},
                    std::string(AREA_BYTES) + "\\M.CTL",
                    CP437_READING + "/M.CTL"},
        ReadingCase{"OnlyRawBytes",
                    {RAW_READING + "/M.CTL"},
                    std::string(AREA_BYTES) + "\\M.CTL",
                    RAW_READING + "/M.CTL"},
        ReadingCase{"BothRefused",
                    {CP437_READING + "/M.CTL", RAW_READING + "/M.CTL"},
                    std::string(AREA_BYTES) + "\\M.CTL",
                    ""},
        ReadingCase{"BothRefusedWithoutTheFileInOne",
                    {CP437_READING + "/M.CTL", RAW_READING + "/OTHER"},
                    std::string(AREA_BYTES) + "\\M.CTL",
                    ""},
        ReadingCase{"FoldedCodePage437",
                    {"area" + CP437_READING + "/M.CTL"},
                    AREA + "\\M.CTL",
                    "area" + CP437_READING + "/M.CTL"},
        ReadingCase{"FoldedRawBytes",
                    {"Area" + RAW_READING + "/M.CTL"},
                    AREA + "\\M.CTL",
                    "Area" + RAW_READING + "/M.CTL"},
        ReadingCase{"FoldedCodePage437AndExactRawRefused",
                    {"area" + CP437_READING + "/M.CTL", AREA + "/M.CTL"},
                    AREA + "\\M.CTL",
                    ""},
        ReadingCase{"ExactCodePage437AndFoldedRawRefused",
                    {"AREA" + CP437_READING + "/M.CTL", "area" + RAW_READING + "/M.CTL"},
                    AREA + "\\M.CTL",
                    ""},
        // Not UTF-8 at all (0x82 is é in code page 437): read both ways too.
        ReadingCase{"LastComponentRawOnly", {"D/\x82.TXT"}, "D\\\x82.TXT", "D/\x82.TXT"},
        ReadingCase{"LastComponentCodePage437", {"D/\u00E9.TXT"}, "D\\\x82.TXT", "D/\u00E9.TXT"},
        ReadingCase{"LastComponentBothRefused", {"D/\u00E9.TXT", "D/\x82.TXT"}, "D\\\x82.TXT", ""},
        // Found under neither: a file about to be made takes the code page
        // 437 reading, below as well as at the end.
        ReadingCase{"NeitherKeepsCodePage437",
                    {},
                    std::string(AREA_BYTES) + "\\NEW\\X",
                    CP437_READING + "/NEW/X"}),
    [](const ::testing::TestParamInfo<ReadingCase>& info) { return std::string(info.param.what); });

TEST_F(DosNames, TwoReadingsOfOneFileAreNotAmbiguous) {
    tmp.write("D/\u00E9.TXT", "one file");
    ASSERT_EQ(::link(host("D/\u00E9.TXT").c_str(), host("D/\x82.TXT").c_str()), 0);
    EXPECT_EQ(resolveDosName("C:\\D\\\x82.TXT"), host("D/\u00E9.TXT"));
}

// Every open refuses an ambiguous name with its own errno, and the reason
// names both files; with one reading gone, the other is opened.
TEST_F(DosNames, OpensRefuseAnAmbiguousNameAndSayWhy) {
    tmp.write(CP437_READING + "/MESSAGE.CTL", std::string(128, 'C'));
    tmp.write(RAW_READING + "/MESSAGE.CTL", std::string(128, 'R'));
    const std::string name = std::string("C:\\") + AREA_BYTES + "\\MESSAGE.CTL";
    platform::RecordFile records;
    errno = 0;
    EXPECT_FALSE(records.open(name));
    EXPECT_EQ(errno, platform::AMBIGUOUS_NAME);
    EXPECT_EQ(platform::openErrorText(errno), "ambiguous name: both " + host(CP437_READING) +
                                                  " and " + host(RAW_READING) + " exist");
    EXPECT_EQ(platform::lastAmbiguousName().firstOnScreen, AREA_BYTES);  // ├⌐ on the DOS screen
    EXPECT_EQ(platform::lastAmbiguousName().secondOnScreen, "\x82");     // é
    platform::TextStream text;
    for (const platform::TextMode mode :
         {platform::TextMode::Read, platform::TextMode::Append, platform::TextMode::Write}) {
        errno = 0;
        EXPECT_FALSE(text.open(name, mode));
        EXPECT_EQ(errno, platform::AMBIGUOUS_NAME);
    }
    EXPECT_FALSE(platform::fileExists(name));
    EXPECT_FALSE(platform::removeFile(name));
    EXPECT_EQ(tmp.read(CP437_READING + "/MESSAGE.CTL"), std::string(128, 'C'));
    EXPECT_EQ(tmp.read(RAW_READING + "/MESSAGE.CTL"), std::string(128, 'R'));

    ASSERT_EQ(std::remove(host(RAW_READING + "/MESSAGE.CTL").c_str()), 0);
    ASSERT_EQ(::rmdir(host(RAW_READING).c_str()), 0);
    ASSERT_TRUE(records.open(name));
    std::array<uint8_t, platform::RECORD_SIZE> record{};
    ASSERT_EQ(records.read(record), 128);
    EXPECT_EQ(record[0], 'C');
}

// A reason names host paths as a line can carry them: a byte that is not
// UTF-8 (or that would be a C1 control) as \xNN.
TEST_F(DosNames, AnAmbiguousNamesBytesReachStderrAsText) {
    tmp.write("D/\u00E9\u2562.TXT", "");  // 0x82 0xB6 read as code page 437
    tmp.write("D/\x82\xB6.TXT", "");
    tmp.write("D/\u00C2\u009B.TXT", "");  // C3 82 C2 9B: its raw bytes hold a CSI
    tmp.write("D/\u251C\u00E9\u252C\u00A2.TXT", "");
    errno = 0;
    EXPECT_EQ(resolveDosName("C:\\D\\\x82\xB6.TXT"), "");
    EXPECT_EQ(platform::openErrorText(errno), "ambiguous name: both " + host("D/\u00E9\u2562.TXT") +
                                                  " and " + host("D/\\x82\\xB6.TXT") + " exist");
    errno = 0;
    EXPECT_EQ(resolveDosName("C:\\D\\\xC3\x82\xC2\x9B.TXT"), "");
    EXPECT_EQ(platform::openErrorText(errno), "ambiguous name: both " +
                                                  host("D/\u251C\u00E9\u252C\u00A2.TXT") + " and " +
                                                  host("D/\u00C2\\xC2\\x9B.TXT") + " exist");
}

}  // namespace
