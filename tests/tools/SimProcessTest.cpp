/*
 * Runs the simulator as a child process for each command line in a table. Each run either
 * announces its ready line and stops with status 0, or is refused and exits with the expected
 * status. After each run, no child process and no extra file descriptor may outlive the Simulator
 * object. A second table starts one simulator on a port the system picks, then a second on that
 * same port, and expects the second to fail with status 1. Both suites name each case by its name
 * field, through PrintTo and the instantiation lambda.
 */
#include "tests/support/Simulator.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

namespace vortiq::test {
namespace {

struct StartCase {
    const char* name;
    std::vector<std::string> options;
    bool ready;
    const char* readyLine; // ports replaced by P
    int exitStatus;
    friend void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }
};

// Collapses each run of digits into one P, so "READY gateway=40123 udp=5" becomes "READY gateway=P
// udp=P". A digit run that directly follows a literal P is absorbed into it, because the check
// only looks at the last output character.
std::string WithoutPorts(std::string line) {
    std::string out;
    for (size_t i = 0; i < line.size(); ++i) {
        if (std::isdigit(static_cast<unsigned char>(line[i]))) {
            if (out.empty() || out.back() != 'P') {
                out += 'P';
            }
        } else {
            out += line[i];
        }
    }
    return out;
}

// The count includes the . and .. entries and the descriptor opendir itself holds. It is only ever
// compared with another count taken the same way, so those extras cancel. It is 0 when the
// directory cannot be opened.
int OpenDescriptors() {
    int count = 0;
    if (DIR* folder = ::opendir("/proc/self/fd")) {
        while (::readdir(folder)) {
            ++count;
        }
        ::closedir(folder);
    }
    return count;
}

class SimProcess : public ::testing::TestWithParam<StartCase> {};

TEST_P(SimProcess, StartsAnnouncesAndStopsCleanly) {
    const StartCase& c = GetParam();
    const int descriptorsBefore = OpenDescriptors();
    {
        Simulator sim(c.options);
        ASSERT_EQ(sim.IsReady(), c.ready) << sim.ErrorText();
        if (c.ready) {
            EXPECT_EQ(WithoutPorts(sim.ReadyLine()), c.readyLine);
            // The ready line must also appear in the simulator's own log, not just on the line
            // Simulator parsed.
            EXPECT_TRUE(sim.WaitForLog(sim.ReadyLine()));
        }
        // Under the sanitizers a leak or fault at exit shows as a non-zero status here.
        EXPECT_EQ(sim.Stop(), c.exitStatus);
        if (c.ready) {
            // After Stop, the log must show that the process was ended by signal 15.
            EXPECT_TRUE(sim.WaitForLog("sim stop signal=15", 0));
        }
    }
    // Runs after the Simulator's destructor. waitpid(-1, WNOHANG) returns -1 only when this
    // process has no children left, so a running or unreaped child fails here.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << "a child was left behind";
    EXPECT_EQ(OpenDescriptors(), descriptorsBefore);
}

// Option errors are expected to exit with 2, and the missing file with 1. 67108865 is one above
// 2^26, the system name has 29 characters and the challenge has 33 hex digits. The ready line
// stays empty whenever it is never compared.
const StartCase kStartCases[] = {
    {"AllRoles",
     {"--gateway", "--relay=0", "--discovery=0", "--address-server=0", "--udp=0"},
     true,
     "READY gateway=P relay=P discovery=P address=P udp=P",
     0},
    {"OnlyTheRolesGiven", {"--discovery=0"}, true, "READY discovery=P", 0},
    {"UdpAloneIsARole", {"--udp=0"}, true, "READY udp=P", 0},
    {"UnknownOptionRefused", {"--gateway=0", "--bogus"}, false, "", 2},
    {"NoRoleRefused", {"--password=pw"}, false, "", 2},
    {"BadBindAddressRefused", {"--gateway=0", "--bind=300.1.1.1"}, false, "", 2},
    {"FileAndFileSizeRefused", {"--gateway=0", "--file=/dev/null", "--file-size=4"}, false, "", 2},
    {"MissingFileFailsToStart", {"--gateway=0", "--file=/nonexistent/vortiq"}, false, "", 1},
    {"FileAboveTheLimitRefused", {"--gateway=0", "--file-size=67108865"}, false, "", 2},
    {"ZeroPieceSizeRefused", {"--gateway=0", "--piece-size=0"}, false, "", 2},
    {"LongSystemNameRefused",
     {"--udp=0", "--udp-system=ABCDEFGHIJKLMNOPQRSTUVWXYZ012"},
     false,
     "",
     2},
    {"LongLegacyChallengeRefused",
     {"--relay=0", "--relay-challenge=0123456789abcdef0123456789abcdef0"},
     false,
     "",
     2},
    {"BadEscapeRefused", {"--address-server=0", "--address-body=\\q"}, false, "", 2},
    {"BadConfigAddressesRefused",
     {"--udp=0", "--udp-config=1.2.3.4,5.6.7.8,9.9.9.9"},
     false,
     "",
     2},
};

INSTANTIATE_TEST_SUITE_P(Cases, SimProcess, ::testing::ValuesIn(kStartCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct BusyCase {
    const char* name;
    const char* option;
    // Pointer to the Simulator accessor that reports the port bound for this case's role.
    uint16_t (Simulator::*port)() const;
    friend void PrintTo(const BusyCase& c, std::ostream* os) { *os << c.name; }
};

class SimProcessBusyPort : public ::testing::TestWithParam<BusyCase> {};

TEST_P(SimProcessBusyPort, FailsToStart) {
    const BusyCase& c = GetParam();
    // "=0" lets the system pick a free port. The second simulator then asks for exactly that port
    // through the member pointer, while the first still holds it.
    Simulator first({std::string(c.option) + "=0"});
    ASSERT_TRUE(first.IsReady()) << first.ErrorText();
    Simulator second({std::string(c.option) + "=" + std::to_string((first.*c.port)())});
    EXPECT_FALSE(second.IsReady());
    EXPECT_EQ(second.Stop(), 1);
}

const BusyCase kBusyCases[] = {
    {"Gateway", "--gateway", &Simulator::GatewayPort},
    {"Udp", "--udp", &Simulator::UdpPort},
};

INSTANTIATE_TEST_SUITE_P(Cases, SimProcessBusyPort, ::testing::ValuesIn(kBusyCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vortiq::test
