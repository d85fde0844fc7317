/*
 * Tests ReadEndpointSettings, which reads the [Endpoints] section of an INI file into an Endpoints
 * struct that starts at built-in defaults, replacing only the keys that hold a usable value. It
 * also tests ApplySettingsFile, which puts vortiq.ini from the folder named by VORTIQ_HOME into
 * the process-wide endpoints read by GetEndpoints. Each test writes its file into a fresh
 * temporary folder.
 */
#include "app/Settings.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace vortiq {
namespace {

class SettingsTest : public testing::Test {
protected:
    void SetUp() override {
        char folder[] = "/tmp/vortiq-settings-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        m_strFolder = folder;
        m_strPath = m_strFolder + "/vortiq.ini";
    }
    void TearDown() override { std::filesystem::remove_all(m_strFolder); }

    // Overwrites the settings file with exactly this text.
    void Write(const std::string& text) { std::ofstream(m_strPath) << text; }

    std::string m_strFolder;
    std::string m_strPath;
};

TEST_F(SettingsTest, EveryKeyReplacesItsDefault) {
    // The DiscoveryHost line shows that spaces and a ';' comment after a value are stripped. The
    // quoted referer shows that surrounding quotes are removed while the comma inside is kept.
    Write("[Endpoints]\n"
          "DiscoveryHost=discovery.test   ; a trailing comment\n"
          "DiscoveryPort=5500\n"
          "FallbackDiscoveryAddress=127.0.0.2\n"
          "RelayHost=relay.test\n"
          "RelayPort=7577\n"
          "AddressServerHost=address.test\n"
          "AddressServerPort=8080\n"
          "DownloadHost=download.test\n"
          "DownloadPort=8081\n"
          "DownloadHostHeader=www.download.test\n"
          "DownloadReferer=\"http://download.test/a,b\"\n");
    Endpoints endpoints;
    ASSERT_TRUE(ReadEndpointSettings(m_strPath, &endpoints));
    EXPECT_EQ(endpoints.discoveryHost, "discovery.test");
    EXPECT_EQ(endpoints.discoveryPort, 5500);
    EXPECT_EQ(endpoints.fallbackDiscoveryAddress, "127.0.0.2");
    EXPECT_EQ(endpoints.relayHost, "relay.test");
    EXPECT_EQ(endpoints.relayPort, 7577);
    EXPECT_EQ(endpoints.addressServerHost, "address.test");
    EXPECT_EQ(endpoints.addressServerPort, 8080);
    EXPECT_EQ(endpoints.downloadHost, "download.test");
    EXPECT_EQ(endpoints.downloadPort, 8081);
    EXPECT_EQ(endpoints.downloadHostHeader, "www.download.test");
    EXPECT_EQ(endpoints.downloadReferer, "http://download.test/a,b");
}

TEST_F(SettingsTest, MissingFileChangesNothing) {
    Endpoints endpoints;
    endpoints.relayHost = "kept";
    // A missing file returns false. Fields the caller set earlier and the defaults both stay
    // untouched.
    EXPECT_FALSE(ReadEndpointSettings(m_strPath, &endpoints));
    EXPECT_EQ(endpoints.relayHost, "kept");
    EXPECT_EQ(endpoints.discoveryHost, Endpoints().discoveryHost);
}

struct PortCase {
    const char* name;
    const char* value;
    uint16_t expected;
};

class SettingsPortTest : public SettingsTest, public testing::WithParamInterface<PortCase> {};

// Only 1 to 65535 replaces the port. For 0, 65536, -1, text or an empty value the default 7576
// stays, while RelayHost from the same file still applies.
TEST_P(SettingsPortTest, OnlyAPortNumberReplacesTheDefault) {
    Write(std::string("[Endpoints]\nRelayHost=relay.test\nRelayPort=") + GetParam().value + "\n");
    Endpoints endpoints;
    ASSERT_TRUE(ReadEndpointSettings(m_strPath, &endpoints));
    EXPECT_EQ(endpoints.relayPort, GetParam().expected);
    EXPECT_EQ(endpoints.relayHost, "relay.test");
    EXPECT_EQ(endpoints.discoveryPort, Endpoints().discoveryPort);
}

// Each name becomes the suffix of its test instance, for example
// Values/SettingsPortTest.OnlyAPortNumberReplacesTheDefault/TooLarge.
INSTANTIATE_TEST_SUITE_P(
    Values, SettingsPortTest,
    testing::Values(PortCase{"Number", "9000", 9000}, PortCase{"Highest", "65535", 65535},
                    PortCase{"Zero", "0", 7576}, PortCase{"TooLarge", "65536", 7576},
                    PortCase{"Negative", "-1", 7576}, PortCase{"NotANumber", "relay", 7576},
                    PortCase{"Empty", "", 7576}),
    [](const testing::TestParamInfo<PortCase>& info) { return info.param.name; });

TEST_F(SettingsTest, KeysOutsideTheEndpointsSectionAndEmptyValuesAreIgnored) {
    // A key before any section header, a key under [Other] and an empty value under [Endpoints]
    // all leave their defaults in place.
    Write("DiscoveryHost=top.level\n[Other]\nRelayHost=other.section\n[Endpoints]\n"
          "AddressServerHost=\n");
    Endpoints endpoints;
    ASSERT_TRUE(ReadEndpointSettings(m_strPath, &endpoints));
    EXPECT_EQ(endpoints.discoveryHost, Endpoints().discoveryHost);
    EXPECT_EQ(endpoints.relayHost, Endpoints().relayHost);
    EXPECT_EQ(endpoints.addressServerHost, Endpoints().addressServerHost);
}

TEST_F(SettingsTest, TheProgramFoldersFileIsPutInForce) {
    Write("[Endpoints]\nDiscoveryHost=127.0.0.1\nDiscoveryPort=5500\n");
    // The endpoints are shared by the whole process, so they are saved here and restored with
    // SetEndpoints at the end, keeping later tests unaffected.
    const Endpoints before = GetEndpoints();
    ::setenv("VORTIQ_HOME", m_strFolder.c_str(), 1);
    // ApplySettingsFile finds the file through VORTIQ_HOME, which is set just before this call and
    // cleared right after it.
    ApplySettingsFile();
    ::unsetenv("VORTIQ_HOME");
    EXPECT_EQ(GetEndpoints().discoveryHost, "127.0.0.1");
    EXPECT_EQ(GetEndpoints().discoveryPort, 5500);
    // A key the file does not name keeps the value it had before the call.
    EXPECT_EQ(GetEndpoints().relayHost, before.relayHost);
    SetEndpoints(before);
}

} // namespace
} // namespace vortiq
