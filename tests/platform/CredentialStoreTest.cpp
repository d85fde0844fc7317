#include "platform/CredentialStore.h"

#include "platform/MemoryCredentialStore.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace vortiq {
namespace {

// The same behaviour is asked of every store the program may be given.
void ExpectStoreKeepsOnePasswordPerSystem(CCredentialStore& store) {
    EXPECT_EQ(store.ReadPassword("Pool"), "");
    EXPECT_TRUE(store.StorePassword("Pool", "first"));
    EXPECT_TRUE(store.StorePassword("Garden", "other"));
    EXPECT_EQ(store.ReadPassword("Pool"), "first");
    EXPECT_TRUE(store.StorePassword("Pool", "second secret"));
    EXPECT_EQ(store.ReadPassword("Pool"), "second secret") << "a store replaces the old entry";
    EXPECT_EQ(store.ReadPassword("pool"), "") << "names are case-sensitive";
    EXPECT_TRUE(store.RemovePassword("Pool"));
    EXPECT_EQ(store.ReadPassword("Pool"), "");
    EXPECT_EQ(store.ReadPassword("Garden"), "other") << "removing one leaves the others";
    EXPECT_TRUE(store.RemovePassword("Garden"));
    EXPECT_TRUE(store.RemovePassword("Garden")) << "removing nothing is no failure";
}

TEST(MemoryCredentialStore, KeepsOnePasswordPerSystem) {
    CMemoryCredentialStore store;
    ExpectStoreKeepsOnePasswordPerSystem(store);
    EXPECT_EQ(store.GetCount(), 0u);
}

// A session bus address where nothing listens: the Secret Service cannot be reached.
class SecretServiceUnreachable : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        m_bHadAddress = old != nullptr;
        m_strOldAddress = old ? old : "";
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vortiq-no-bus", 1);
    }
    void TearDown() override {
        if (m_bHadAddress) {
            setenv("DBUS_SESSION_BUS_ADDRESS", m_strOldAddress.c_str(), 1);
        } else {
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
        }
    }
    bool m_bHadAddress = false;
    std::string m_strOldAddress;
};

TEST_F(SecretServiceUnreachable, ReadsAsNoPasswordAndFailsQuietly) {
    const std::unique_ptr<CCredentialStore> store = CreateSecretServiceStore();
    EXPECT_EQ(store->ReadPassword("Pool"), "");
    EXPECT_FALSE(store->StorePassword("Pool", "secret"));
    EXPECT_FALSE(store->RemovePassword("Pool"));
}

// Runs only inside tests/platform/run-with-keyring.sh, which gives the process a private
// session bus with a throw-away gnome-keyring, so the user's own keyring is never touched.
class SecretServiceKeyring : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("VORTIQ_TEST_KEYRING")) {
            GTEST_SKIP() << "needs the private keyring of run-with-keyring.sh";
        }
    }
};

TEST_F(SecretServiceKeyring, KeepsOnePasswordPerSystem) {
    const std::unique_ptr<CCredentialStore> store = CreateSecretServiceStore();
    ExpectStoreKeepsOnePasswordPerSystem(*store);
}

TEST_F(SecretServiceKeyring, KeepsAnyTextAsNameAndPassword) {
    const std::unique_ptr<CCredentialStore> store = CreateSecretServiceStore();
    const std::string name = "Villa \"Sol\" / 2";
    const std::string password = "p\xC3\xA4ss word;'--";
    ASSERT_TRUE(store->StorePassword(name, password));
    EXPECT_EQ(store->ReadPassword(name), password);
    // Storing an empty password must not leave the old one to be read back.
    store->StorePassword(name, "");
    EXPECT_EQ(store->ReadPassword(name), "");
    EXPECT_TRUE(store->RemovePassword(name));
}

} // namespace
} // namespace vortiq
