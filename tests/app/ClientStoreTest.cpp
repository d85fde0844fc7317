/*
 * Tests the version-text helpers and the client store on disk. The helpers normalise a version
 * text, turn it into a folder name, pack it into a 64-bit value and compare it with thresholds.
 * The disk tests create folders and migrate installed clients inside a fresh temporary folder per
 * test. Parameterised suites name each case after its name field.
 */
#include "app/ClientStore.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <ostream>

namespace vortiq {
namespace {

// Packs four 16-bit fields with the first part highest: Fields(4, 0, 1059, 0) is 4 << 48 | 1059 <<
// 16.
constexpr uint64_t Fields(uint64_t a, uint64_t b, uint64_t c, uint64_t d) {
    return a << 48 | b << 32 | c << 16 | d;
}

struct NormalizeCase {
    const char* name;
    const char* text;
    const char* normalized;
    const char* folder;
};

// gtest finds this overload by argument lookup and prints the case name instead of the struct's
// raw bytes.
void PrintTo(const NormalizeCase& c, std::ostream* os) {
    *os << c.name;
}

class VersionNormalize : public ::testing::TestWithParam<NormalizeCase> {};

TEST_P(VersionNormalize, KeepsDigitsAndDotsWithBuildAsADot) {
    EXPECT_EQ(NormalizeVersion(GetParam().text), GetParam().normalized);
    EXPECT_EQ(VersionFolderName(GetParam().text), GetParam().folder);
}

// "Build" in any letter case becomes a dot. Other letters, minus signs and slashes are dropped, so
// "v4.0-590" merges into "4.0590". The folder name turns every dot into an underscore.
INSTANTIATE_TEST_SUITE_P(
    Texts, VersionNormalize,
    ::testing::Values(NormalizeCase{"BuildWord", "5.2 Build 562.0", "5.2.562.0", "5_2_562_0"},
                      NormalizeCase{"UpperBuild", "4.0 BUILD 590", "4.0.590", "4_0_590"},
                      NormalizeCase{"LowerBuild", "4.0 build 1059", "4.0.1059", "4_0_1059"},
                      NormalizeCase{"LetterAndMinusMergeParts", "v4.0-590", "4.0590", "4_0590"},
                      NormalizeCase{"NoDigits", "unknown", "", ""},
                      NormalizeCase{"PathCharactersDropped", "../5\\2/..", "..52..", "__52__"}),
    [](const auto& info) { return std::string(info.param.name); });

// The folder name of this text is kInstalledClientsFolder, which the migration tests below spell
// out as 5_2_562_0.
TEST(VersionFolder, OfTheInstalledVersionIsTheMigrationFolder) {
    EXPECT_EQ(VersionFolderName("5.2 Build 562.0"), kInstalledClientsFolder);
}

struct ValueCase {
    const char* name;
    const char* text;
    uint64_t value;
};

void PrintTo(const ValueCase& c, std::ostream* os) {
    *os << c.name;
}

class VersionValues : public ::testing::TestWithParam<ValueCase> {};

TEST_P(VersionValues, PacksFourSixteenBitFields) {
    EXPECT_EQ(VersionValue(GetParam().text), GetParam().value);
}

// Texts with fewer than four parts repeat their last part, an empty part counts as zero, and a
// fifth part is dropped. A part above 65535 carries into the field above: 65536 << 16 equals 1 <<
// 32, giving Fields(4, 1, 0, 0). A part past the int32 range makes the whole value 0x7FFFFFFF.
INSTANTIATE_TEST_SUITE_P(
    Texts, VersionValues,
    ::testing::Values(ValueCase{"FourParts", "4.0.1059.0", Fields(4, 0, 1059, 0)},
                      ValueCase{"BuildText", "5.2 Build 562.0", Fields(5, 2, 562, 0)},
                      ValueCase{"ThreePartsRepeatTheLast", "4.0.488", Fields(4, 0, 488, 488)},
                      ValueCase{"EmptyPartIsZero", "4..590", Fields(4, 0, 590, 590)},
                      ValueCase{"MergedParts", "v4.0-590", Fields(4, 590, 590, 590)},
                      ValueCase{"OnePart", "7", Fields(7, 7, 7, 7)},
                      ValueCase{"NoDigitsIsZero", "none", 0},
                      ValueCase{"PartAbove65535Spills", "4.0.65536.0", Fields(4, 1, 0, 0)},
                      ValueCase{"PartPastInt32Saturates", "0.0.0.99999999999", 0x7FFFFFFFu},
                      ValueCase{"FivePartsDropTheRest", "1.2.3.4.5", Fields(1, 2, 3, 4)}),
    [](const auto& info) { return std::string(info.param.name); });

struct ThresholdCase {
    const char* name;
    const char* text;
    const char* threshold;
    bool reached;
};

void PrintTo(const ThresholdCase& c, std::ostream* os) {
    *os << c.name;
}

class VersionThresholds : public ::testing::TestWithParam<ThresholdCase> {};

// Each constant is pinned between a text that reaches it and one that misses it. For example,
// kPipeHandOverVersion lies between 4.0 Build 1058 and 4.0 Build 1059. "4.0.488" packs as 4, 0,
// 488, 488 and so clears kOldestSupportedVersion.
TEST_P(VersionThresholds, AreReachedAtOrAbove) {
    EXPECT_EQ(VersionAtLeast(GetParam().text, GetParam().threshold), GetParam().reached);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, VersionThresholds,
    ::testing::Values(
        ThresholdCase{"Build1059ReachesPipe", "4.0 Build 1059", kPipeHandOverVersion, true},
        ThresholdCase{"Dotted1059ReachesPipe", "4.0.1059.0", kPipeHandOverVersion, true},
        ThresholdCase{"Build1058MissesPipe", "4.0 Build 1058", kPipeHandOverVersion, false},
        ThresholdCase{"ShortTextAccepted", "4.0.488", kOldestSupportedVersion, true},
        ThresholdCase{"JustBelowRefused", "4.0.487.9", kOldestSupportedVersion, false},
        ThresholdCase{"NoDigitsRefused", "unknown", kOldestSupportedVersion, false},
        ThresholdCase{"FileDownloaderExact", "4.0.590.0", kFileDownloaderVersion, true},
        ThresholdCase{"FileDownloaderBelow", "4.0.589.9", kFileDownloaderVersion, false},
        ThresholdCase{"KeepConnectionExact", "4.0 Build 623.0", kKeepConnectionVersion, true},
        ThresholdCase{"KeepConnectionBelow", "4.0.622", kKeepConnectionVersion, false},
        ThresholdCase{"NewerMajorReachesAll", "5.2 Build 562.0", kPipeHandOverVersion, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Kind 0 picks the viewer, where the flag chooses the alternate one; kind 1 gives the same name
// either way.
TEST(ClientExecutable, FollowsTheKindAndTheAlternateViewer) {
    EXPECT_STREQ(ClientExecutableName(0, false), "LUMIPANEL.EXE");
    EXPECT_STREQ(ClientExecutableName(0, true), "VERIR.EXE");
    EXPECT_STREQ(ClientExecutableName(1, false), "KXCONFIG.EXE");
    EXPECT_STREQ(ClientExecutableName(1, true), "KXCONFIG.EXE");
}

class ClientStoreFolder : public ::testing::Test {
protected:
    // mkdtemp replaces the X's and creates a new folder. An ASSERT failure in SetUp stops the test
    // before it can touch another path.
    void SetUp() override {
        char folder[] = "/tmp/clientstore-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        m_strFolder = folder;
    }
    // Removes VORTIQ_HOME, which one test sets, so it cannot leak into later tests, then deletes
    // the folder and everything in it.
    void TearDown() override {
        unsetenv("VORTIQ_HOME");
        std::filesystem::remove_all(m_strFolder);
    }

    std::string PathOf(const std::string& name) const { return m_strFolder + "/" + name; }
    void Put(const std::string& name, const std::string& text) const {
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before the code under test reads it.
        std::ofstream(PathOf(name), std::ios::binary) << text;
    }
    std::string Text(const std::string& name) const {
        std::ifstream in(PathOf(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bool Exists(const std::string& name) const { return std::filesystem::exists(PathOf(name)); }

    std::string m_strFolder;
};

TEST_F(ClientStoreFolder, CreateVersionFolderCreatesOrFindsTheFolder) {
    EXPECT_TRUE(CreateVersionFolder("4_0_1059_0", m_strFolder));
    EXPECT_TRUE(std::filesystem::is_directory(PathOf("4_0_1059_0")));
    EXPECT_TRUE(CreateVersionFolder("4_0_1059_0", m_strFolder)) << "an existing folder is fine";
}

// A plain file in the folder's place counts as failure, and so does a missing parent, because only
// the last level is created.
TEST_F(ClientStoreFolder, CreateVersionFolderFailsOnAFileOrAMissingParent) {
    Put("4_0_1059_0", "not a folder");
    EXPECT_FALSE(CreateVersionFolder("4_0_1059_0", m_strFolder));
    EXPECT_FALSE(CreateVersionFolder("4_0_1059_0", PathOf("missing")))
        << "only one level is created";
}

// The call without an argument is pointed at the temporary folder through VORTIQ_HOME. Only the
// four installed names are moved; VERIR.EXE stays.
TEST_F(ClientStoreFolder, MigrationMovesTheInstalledClientsOnTheFirstStartOnly) {
    const char* installed[] = {"LUMIPANEL.EXE", "AQUACONFIG.EXE", "KXCONFIG.EXE", "POSTCODE.CSV"};
    for (const char* name : installed) {
        Put(name, std::string("installed ") + name);
    }
    Put("VERIR.EXE", "not moved");
    setenv("VORTIQ_HOME", m_strFolder.c_str(), 1);

    MigrateInstalledClients();
    for (const char* name : installed) {
        EXPECT_FALSE(Exists(name)) << name;
        EXPECT_EQ(Text(std::string("5_2_562_0/") + name), std::string("installed ") + name);
    }
    EXPECT_EQ(Text("VERIR.EXE"), "not moved");

    // A second start finds nothing beside the launcher and changes nothing.
    MigrateInstalledClients();
    for (const char* name : installed) {
        EXPECT_EQ(Text(std::string("5_2_562_0/") + name), std::string("installed ") + name);
    }
}

// A copy already in the version folder is kept, and its source stays beside the launcher. A
// refused move does not stop the moves of other files.
TEST_F(ClientStoreFolder, MigrationNeverReplacesAClientInTheVersionFolder) {
    ASSERT_TRUE(CreateVersionFolder(kInstalledClientsFolder, m_strFolder));
    Put("5_2_562_0/LUMIPANEL.EXE", "already there");
    Put("LUMIPANEL.EXE", "beside the launcher");
    Put("KXCONFIG.EXE", "configurator");

    MigrateInstalledClients(m_strFolder);
    EXPECT_EQ(Text("5_2_562_0/LUMIPANEL.EXE"), "already there");
    EXPECT_EQ(Text("LUMIPANEL.EXE"), "beside the launcher");
    EXPECT_EQ(Text("5_2_562_0/KXCONFIG.EXE"), "configurator") << "the other moves go on";
}

// A file with the version folder's name blocks its creation, so every client stays where it was.
TEST_F(ClientStoreFolder, MigrationMovesNothingWhenTheFolderCannotBeMade) {
    Put("5_2_562_0", "a file in the way");
    Put("LUMIPANEL.EXE", "viewer");
    MigrateInstalledClients(m_strFolder);
    EXPECT_EQ(Text("LUMIPANEL.EXE"), "viewer");
    EXPECT_EQ(Text("5_2_562_0"), "a file in the way");
}

} // namespace
} // namespace vortiq
