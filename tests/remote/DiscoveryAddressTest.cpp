// Where the discovery service is: the address file, the host-name lookup and the
// fallback, in that order.

#include "remote/DiscoveryAddress.h"

#include "tests/remote/RemoteTestSupport.h"
#include "tests/support/Isolation.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>

namespace vortiq {
namespace {

using namespace test;
namespace fs = std::filesystem;

class DiscoveryAddressTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vortiq-remote-XXXXXX";
        // mkdtemp fills in the XXXXXX in place, so after the call `pattern` holds the path of the
        // new directory. A null return stops the test before the environment is touched.
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        home = pattern;
        // The earlier value is kept so TearDown can restore it exactly. If the variable was unset,
        // it is unset again.
        const char* old = std::getenv("VORTIQ_HOME");
        if (old) {
            savedHome = old;
        }
        ::setenv("VORTIQ_HOME", home.c_str(), 1);
        // The current endpoints are read, changed and written back, so only the discovery host and
        // the fallback differ from what the other fields held.
        Endpoints endpoints = GetEndpoints();
        endpoints.discoveryHost = "localhost";
        // The fallback is an address that neither the "localhost" lookup nor any address file in
        // these tests gives. A result equal to it therefore shows that the fallback was used.
        endpoints.fallbackDiscoveryAddress = "198.51.100.7";
        SetEndpoints(endpoints);
    }
    void TearDown() override {
        if (savedHome) {
            ::setenv("VORTIQ_HOME", savedHome->c_str(), 1);
        } else {
            ::unsetenv("VORTIQ_HOME");
        }
        // The address file goes with the directory, so no test sees a file written by another.
        fs::remove_all(home);
    }
    void WriteAddressFile(const std::string& content) {
        // Written in binary so bytes such as "\r\n" reach the file unchanged. The unnamed stream
        // is closed at the end of the statement, before the code under test reads the file.
        std::ofstream(fs::path(home) / "Rozovovuzo.dat", std::ios::binary) << content;
    }
    // Names under ".invalid" are reserved and never resolve, so the lookup fails and only the
    // fallback is left.
    void UseUnresolvableHost() {
        Endpoints endpoints = GetEndpoints();
        endpoints.discoveryHost = "discovery.vortiq.invalid";
        SetEndpoints(endpoints);
    }

    EndpointsGuard guard;
    std::string home;
    // Stays empty when VORTIQ_HOME was unset before the test, and TearDown then unsets it rather
    // than restoring a value.
    std::optional<std::string> savedHome;
};

// One address-file content and what CDiscoveryAddress should then report. When `fromFile` is
// false, the file is expected to be rejected and the "localhost" lookup answers instead.
struct FileCase {
    const char* name;
    std::string content;
    std::string address;
    uint16_t port;
    bool fromFile;
};

void PrintTo(const FileCase& c, std::ostream* os) {
    *os << c.name;
}

class AddressFileTest : public DiscoveryAddressTest,
                        public ::testing::WithParamInterface<FileCase> {};

// The lookup of "localhost" gives 127.0.0.1 on port 500, so a result tells its source.
TEST_P(AddressFileTest, GivesTheFilesAddressOrFallsToTheLookup) {
    const FileCase& c = GetParam();
    WriteAddressFile(c.content);
    // Constructed after the file is written, so it reads this case's content.
    const CDiscoveryAddress found;
    EXPECT_TRUE(found.IsValid());
    EXPECT_EQ(found.GetAddressText(), c.address);
    EXPECT_EQ(found.GetPort(), c.port);
    // An empty host name marks an address taken from the file, and "localhost" marks one from the
    // lookup.
    EXPECT_EQ(found.GetHostName(), c.fromFile ? "" : "localhost");
}

const FileCase kFileCases[] = {
    {"AddressAndPort", "10.1.2.3:5000", "10.1.2.3", 5000, true},
    {"LineEndAfterThePort", "10.1.2.3:5000\r\n", "10.1.2.3", 5000, true},
    {"BlanksAndSignBeforeThePort", "10.1.2.3: +42", "10.1.2.3", 42, true},
    {"TwoColonsSplitAtTheLast", "10.0.0.1:99:5000", "10.0.0.1:99", 5000, true},
    {"CutAfter31BytesShortensThePort", std::string(16, ' ') + "10.20.30.40:6543",
     std::string(16, ' ') + "10.20.30.40", 654, true},
    {"PortDigitsAfterByte31AreMissing", std::string(19, ' ') + "10.20.30.40:5000", "127.0.0.1", 500,
     false},
    {"PortZero", "10.1.2.3:0", "127.0.0.1", 500, false},
    {"PortAbove65535", "10.1.2.3:70000", "127.0.0.1", 500, false},
    {"PortHuge", "10.1.2.3:99999999999999999999", "127.0.0.1", 500, false},
    {"PortNegative", "10.1.2.3:-5000", "127.0.0.1", 500, false},
    {"PortAbsent", "10.1.2.3:", "127.0.0.1", 500, false},
    {"NoColon", "10.1.2.3", "127.0.0.1", 500, false},
    {"EmptyFile", "", "127.0.0.1", 500, false},
};

// The name generator turns each case's name into its test id.
INSTANTIATE_TEST_SUITE_P(Files, AddressFileTest, ::testing::ValuesIn(kFileCases),
                         [](const auto& info) { return std::string(info.param.name); });

// With no address file, the lookup of "localhost" answers.
TEST_F(DiscoveryAddressTest, LookupGivesTheDiscoveryPort) {
    std::string address;
    uint16_t port = 0;
    EXPECT_TRUE(GetDiscoveryAddress(&address, &port));
    EXPECT_EQ(address, "127.0.0.1");
    EXPECT_EQ(port, 500);
}

// The lookup host would still resolve here, yet the file's address and port are returned.
TEST_F(DiscoveryAddressTest, FileWinsOverTheLookup) {
    WriteAddressFile("192.0.2.44:5000");
    std::string address;
    uint16_t port = 0;
    EXPECT_TRUE(GetDiscoveryAddress(&address, &port));
    EXPECT_EQ(address, "192.0.2.44");
    EXPECT_EQ(port, 5000);
}

struct FallbackCase {
    const char* name;
    // Left empty when no address file is to be written.
    std::optional<std::string> file;
};

void PrintTo(const FallbackCase& c, std::ostream* os) {
    *os << c.name;
}

class DiscoveryFallbackTest : public DiscoveryAddressTest,
                              public ::testing::WithParamInterface<FallbackCase> {};

TEST_P(DiscoveryFallbackTest, FailingLookupGivesTheFallbackOnPort500) {
    // The unresolvable name is sent to the system resolver, so the test runs only when
    // InPrivateNetwork holds.
    if (!InPrivateNetwork()) {
        GTEST_SKIP() << "looks a name up through the network's resolver";
    }
    if (GetParam().file) {
        WriteAddressFile(*GetParam().file);
    }
    UseUnresolvableHost();
    // Neither the file (absent, or with port 0) nor the lookup gives an address, so the object
    // reports itself invalid with empty text.
    const CDiscoveryAddress found;
    EXPECT_FALSE(found.IsValid());
    EXPECT_EQ(found.GetAddressText(), "");
    std::string address;
    uint16_t port = 0;
    // Unlike CDiscoveryAddress, GetDiscoveryAddress still succeeds by turning to the fallback,
    // with port 500.
    EXPECT_TRUE(GetDiscoveryAddress(&address, &port));
    EXPECT_EQ(address, "198.51.100.7");
    EXPECT_EQ(port, 500);
}

// The second case shows that a rejected file does not keep the fallback from being used.
const FallbackCase kFallbackCases[] = {
    {"NoFile", std::nullopt},
    {"FileWithPortZero", "10.1.2.3:0"},
};

INSTANTIATE_TEST_SUITE_P(Sources, DiscoveryFallbackTest, ::testing::ValuesIn(kFallbackCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vortiq
