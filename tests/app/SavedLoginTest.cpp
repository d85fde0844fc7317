/*
 * Tests the LOGIN.DAT read and write. The file is a row of length-prefixed strings and 32-bit
 * words, and when a login is remembered the password goes into a credential store keyed by the
 * System Name instead of into the file. SaveLoginFile writes the file and updates the store;
 * ReadLoginFile fills a SavedLogin from the file and takes the password from the store when the
 * file holds none. Each test gets its own temporary folder, and Contents and Put read or plant raw
 * bytes there. The cases cover an unticked box, remote names, moving an old clear-text password,
 * damaged or short files, wide names and an unreachable store.
 */
#include "app/SavedLogin.h"

#include "platform/CredentialStore.h"
#include "platform/KXFile.h"
#include "platform/MemoryCredentialStore.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <vector>

namespace vortiq {
namespace {

using Bytes = std::vector<uint8_t>;

// Lays out a, b, c, d in memory in that order, the way the file stores an address, so Address(192,
// 168, 1, 20) matches the bytes 192 168 1 20.
uint32_t Address(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    const uint8_t bytes[4] = {a, b, c, d};
    uint32_t value = 0;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

class SavedLoginFile : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array and not a
        // literal.
        char folder[] = "/tmp/savedlogin-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        m_strFolder = folder;
        m_strPath = LoginFilePath(m_strFolder);
    }
    void TearDown() override { std::filesystem::remove_all(m_strFolder); }

    // Returns the whole file as bytes; a missing file gives an empty vector.
    Bytes Contents() const {
        std::ifstream in(m_strPath, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Truncates the file and writes exactly the given bytes, for planting short or damaged files.
    void Put(const Bytes& bytes) const {
        std::ofstream out(m_strPath, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    // EXPECT_TRUE is used because ASSERT_* cannot return from a function that returns a value. A
    // failed read is still recorded, and the partly filled login is returned.
    SavedLogin Read() {
        SavedLogin login;
        EXPECT_TRUE(ReadLoginFile(m_strPath, m_store, &login));
        return login;
    }

    std::string m_strFolder;
    std::string m_strPath;
    CMemoryCredentialStore m_store;
};

TEST_F(SavedLoginFile, LivesBesideTheProgram) {
    EXPECT_EQ(LoginFilePath("/opt/vortiq"), "/opt/vortiq/LOGIN.DAT");
}

TEST_F(SavedLoginFile, RememberedLoginOfAListEntryIsFortyBytesWithThePasswordInTheStore) {
    SavedLogin login;
    login.strSystemName = "Pool";
    login.strPassword = "secret";
    login.systemAddress = Address(192, 168, 1, 20);
    login.bRemember = 1;
    ASSERT_TRUE(SaveLoginFile(m_strPath, m_store, login, true));

    // The size is 4+4 for the name, 4 for the empty password length and 7 words of 4, which makes
    // 40 bytes. The password is left out of the file.
    EXPECT_EQ(Contents(), (Bytes{4,   0,   0, 0,  'P', 'o', 'o', 'l', // System Name
                                 0,   0,   0, 0,                      // password: empty
                                 1,   0,   0, 0,                      // address known
                                 192, 168, 1, 20,                     // System address
                                 0,   0,   0, 0,                      // Options panel closed
                                 1,   0,   0, 0,                      // remembered
                                 0,   0,   0, 0,                      // alternate viewer
                                 0,   0,   0, 0,                      // small screen
                                 1,   0,   0, 0}));                   // check box
    EXPECT_EQ(m_store.ReadPassword("Pool"), "secret");

    const SavedLogin back = Read();
    EXPECT_EQ(back.strSystemName, "Pool");
    EXPECT_EQ(back.strPassword, "secret");
    EXPECT_EQ(back.systemAddress, Address(192, 168, 1, 20));
    EXPECT_EQ(back.bRemember, 1);
}

TEST_F(SavedLoginFile, ClearCheckBoxBlanksTheLoginAndRemovesThePassword) {
    m_store.StorePassword("Pool", "old");
    SavedLogin login;
    login.strSystemName = "Pool";
    login.strPassword = "secret";
    login.systemAddress = Address(10, 0, 0, 9);
    login.bOptionsOpen = 1;
    login.bAltViewer = 1;
    login.bSmallScreen = 0;
    ASSERT_TRUE(SaveLoginFile(m_strPath, m_store, login, true));

    // With bRemember at 0, the name, password, address flag and address are all written blank even
    // though true was passed. The Options panel and alternate-viewer words are still kept, giving
    // 9 words of 4 = 36 bytes.
    EXPECT_EQ(Contents(), (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0,
                                 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // Not remembering also removes the password stored earlier under "Pool".
    EXPECT_EQ(m_store.GetCount(), 0u);

    const SavedLogin back = Read();
    EXPECT_EQ(back.strSystemName, "");
    EXPECT_EQ(back.strPassword, "");
    EXPECT_EQ(back.bRemember, 0);
    EXPECT_EQ(back.bOptionsOpen, 1);
    EXPECT_EQ(back.bAltViewer, 1);
}

TEST_F(SavedLoginFile, ARemoteNameKeepsTheEarlierAddressAndMarksItUnknown) {
    SavedLogin login;
    login.strSystemName = "home.example";
    login.systemAddress = Address(203, 0, 113, 5);
    login.bRemember = 1;
    login.bSmallScreen = 1;
    ASSERT_TRUE(SaveLoginFile(m_strPath, m_store, login, false));
    const Bytes file = Contents();
    // Passing false leaves the flag word at offsets 20–24 at zero. The previous address is still
    // written at 24–28, after 4+12 bytes of name and 4 of password.
    ASSERT_EQ(file.size(), 36u + 12u);
    EXPECT_EQ(Bytes(file.begin() + 20, file.begin() + 28), (Bytes{0, 0, 0, 0, 203, 0, 113, 5}));
    EXPECT_EQ(Read().bSmallScreen, 1);
}

TEST_F(SavedLoginFile, AnOldClearTextPasswordMovesToTheStoreOnTheNextSave) {
    {
        CKXFile old(m_strPath);
        ASSERT_TRUE(old.Open(CKXFile::kModeWrite, CKXFile::kShareNone));
        old.WriteString("Pool");
        old.WriteString("clear text");
        // The old layout held the password as a second string; the seven words that follow are
        // written as given.
        for (const int32_t value : {1, 0, 0, 1, 0, 0, 1}) {
            old.WriteInt(value);
        }
    }
    m_store.StorePassword("Pool", "stale");

    SavedLogin login = Read();
    // A password found in the file takes precedence over the "stale" one in the store.
    EXPECT_EQ(login.strPassword, "clear text") << "the file's own password wins";

    ASSERT_TRUE(SaveLoginFile(m_strPath, m_store, login, false));
    const Bytes file = Contents();
    EXPECT_EQ(file.size(), 40u);
    // After the save, the password string at offsets 8–12 has length 0 and the password now lives
    // in the store. Reading it back therefore goes through the store.
    EXPECT_EQ(Bytes(file.begin() + 8, file.begin() + 12), (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(m_store.ReadPassword("Pool"), "clear text");
    EXPECT_EQ(Read().strPassword, "clear text");
}

TEST_F(SavedLoginFile, AMissingFileChangesNothing) {
    SavedLogin login;
    login.strSystemName = "typed";
    // A missing file returns false and leaves every field of the login as it was.
    EXPECT_FALSE(ReadLoginFile(m_strPath, m_store, &login));
    EXPECT_EQ(login.strSystemName, "typed");
}

TEST_F(SavedLoginFile, AShortFileLeavesTheFieldsAfterItAtTheirDefaults) {
    m_store.StorePassword("Pool", "stored");
    // The name, the empty password and the flag word are complete, but only two of the address's
    // four bytes are present. The address and everything after it keep their defaults, while the
    // password still comes from the store.
    Put({4, 0, 0, 0, 'P', 'o', 'o', 'l', 0, 0, 0, 0, 1, 0, 0, 0, 5, 6});
    const SavedLogin login = Read();
    EXPECT_EQ(login.strSystemName, "Pool");
    EXPECT_EQ(login.strPassword, "stored");
    EXPECT_EQ(login.systemAddress, 0u);
    EXPECT_EQ(login.bRemember, 0);
}

TEST_F(SavedLoginFile, ANameLongerThanTheFileIsRefusedAndReadingStops) {
    // A damaged length word followed by what would read as plausible fields.
    Put({0xF0, 0xFF, 0xFF, 0x7F, 1, 0, 0, 0, 'x', 1, 0, 0, 0, 1, 0, 0, 0});
    const SavedLogin login = Read();
    // Once the name is refused, nothing after it is read, so the address and bRemember also stay
    // at their defaults.
    EXPECT_EQ(login.strSystemName, "");
    EXPECT_EQ(login.systemAddress, 0u);
    EXPECT_EQ(login.bRemember, 0);
}

TEST_F(SavedLoginFile, AWideSystemNameIsNarrowedOnReading) {
    Put({8, 0, 0, 0x80, 'P', 0, 'o', 0, 'o', 0, 'l', 0, 0, 0, 0, 0});
    m_store.StorePassword("Pool", "stored");
    const SavedLogin login = Read();
    EXPECT_EQ(login.strSystemName, "Pool");
    // The store is searched with the narrowed name, which is why "stored" is found.
    EXPECT_EQ(login.strPassword, "stored");
}

TEST_F(SavedLoginFile, AFileThatCannotBeCreatedIsSkippedWithTheStoreUntouched) {
    SavedLogin login;
    login.strSystemName = "Pool";
    login.strPassword = "secret";
    login.bRemember = 1;
    // Creation fails because the folder does not exist. SaveLoginFile returns false and stores no
    // password.
    EXPECT_FALSE(SaveLoginFile(m_strFolder + "/missing/LOGIN.DAT", m_store, login, false));
    EXPECT_EQ(m_store.GetCount(), 0u);
}

// The product's store with no session bus to reach: the login file is still written
// whole and a read finds no password.
TEST_F(SavedLoginFile, WithoutASecretServiceTheFileIsStillSaved) {
    // The current value is saved first so it can be restored at the end. The test then points at a
    // socket path that does not exist, so the store cannot connect.
    const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string oldAddress = old ? old : "";
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vortiq-no-bus", 1);
    const std::unique_ptr<CCredentialStore> store = CreateSecretServiceStore();

    SavedLogin login;
    login.strSystemName = "Pool";
    login.strPassword = "secret";
    login.bRemember = 1;
    // The file is written in full, all 40 bytes, even though the password cannot be stored.
    EXPECT_TRUE(SaveLoginFile(m_strPath, *store, login, false));
    EXPECT_EQ(Contents().size(), 40u);
    SavedLogin back;
    EXPECT_TRUE(ReadLoginFile(m_strPath, *store, &back));
    EXPECT_EQ(back.strSystemName, "Pool");
    EXPECT_EQ(back.strPassword, "");

    // Restores the variable as it was, including removing it when it was unset before.
    if (old) {
        setenv("DBUS_SESSION_BUS_ADDRESS", oldAddress.c_str(), 1);
    } else {
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
}

} // namespace
} // namespace vortiq
