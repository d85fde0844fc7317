/*
 * Exercises CPingSocket, a UDP socket bound to port 444 on an address of its own, against a plain
 * loopback socket that plays the System. Incoming datagrams are taken one per call. ReceiveAnswer
 * accepts 40-byte ones and ReceiveConfigAnswer 100-byte ones, and both report the other sizes
 * tried as kSkipped. An empty queue gives kNothing and leaves the outputs untouched. Sending is
 * checked both to a given address and as 8-byte broadcasts, and tests skip where port 444 or
 * broadcasts are not available.
 */
#include "local/PingSocket.h"

#include "local/AddressHelpers.h"
#include "tests/support/Isolation.h"

#include <arpa/inet.h>
#include <cstring>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace vortiq {
namespace {

// An address of the loopback network of its own for each test process, so that tests
// run side by side never share port 444.
uint32_t OwnLoopbackAddress() {
    // Worked case, pid 20000: the octets are 127, 1 (20000>>14), 156 (20000>>7) and 34 (2 + 32).
    // The last octet runs from 2 to 129, so the address is never 127.x.y.0 or 127.x.y.1.
    const unsigned pid = static_cast<unsigned>(::getpid());
    const uint8_t octets[4] = {127, static_cast<uint8_t>(pid >> 14), static_cast<uint8_t>(pid >> 7),
                               static_cast<uint8_t>(2 + (pid & 0x7F))};
    uint32_t address = 0;
    // Copying the octets in order leaves them in network byte order, as sin_addr expects.
    std::memcpy(&address, octets, 4);
    return address;
}

uint16_t BoundPort(int s) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// Returns true once something can be read and false on timeout or poll error. Most callers ignore
// the result and simply read.
bool Readable(int s, int timeoutMs = 2000) {
    pollfd entry{s, POLLIN, 0};
    return ::poll(&entry, 1, timeoutMs) > 0;
}

// A plain UDP socket on 127.0.0.1 that plays the System.
class DatagramPeer {
public:
    // Port 0 lets the kernel choose; Port() reads back the chosen port so tests can check the
    // sender's port.
    DatagramPeer() {
        m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    ~DatagramPeer() { ::close(m_socket); }

    void SendTo(uint32_t address, const std::vector<uint8_t>& bytes) const {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = address;
        // Every datagram goes to port 444, where the CPingSocket under test listens on its own
        // address.
        to.sin_port = htons(CPingSocket::kPort);
        ::sendto(m_socket, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to),
                 sizeof to);
    }
    int Handle() const { return m_socket; }
    uint16_t Port() const { return BoundPort(m_socket); }

private:
    int m_socket = -1;
};

// Byte i holds i + 1 modulo 256, so a 100-byte datagram ends with 100 and any truncation or
// reordering shows in the contents.
std::vector<uint8_t> Datagram(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>(i + 1);
    }
    return bytes;
}

class PingSocketTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(ping.GetHandle(), kInvalidSocket);
        // Without privilege, binding port 444 can fail and leave the socket on another port, where
        // none of these tests would mean anything.
        if (BoundPort(ping.GetHandle()) != CPingSocket::kPort) {
            GTEST_SKIP() << "port 444 cannot be bound here (run in a private network)";
        }
    }

    // The result of ReceiveAnswer once the datagram has had time to arrive.
    int NextAnswer(uint8_t* answer, SocketAddressIn* from) {
        Readable(ping.GetHandle());
        return ping.ReceiveAnswer(answer, from);
    }

    CPingSocket ping{OwnLoopbackAddress()};
    DatagramPeer peer;
};

TEST_F(PingSocketTest, DatagramsOfAnyOtherSizeAreConsumedOneByOne) {
    // A zero-length datagram still counts as one queued message. The 40-byte one is sent last, so
    // each earlier one must be skipped in turn.
    for (size_t size : {39, 41, 300, 0, 40}) {
        peer.SendTo(ping.GetBindAddress(), Datagram(size));
    }
    uint8_t answer[CPingSocket::kAnswerSize] = {};
    SocketAddressIn from;
    for (size_t size : {39, 41, 300, 0}) {
        EXPECT_EQ(NextAnswer(answer, &from), CPingSocket::kSkipped) << size << " bytes";
    }
    ASSERT_EQ(NextAnswer(answer, &from), CPingSocket::kAnswer);
    const std::vector<uint8_t> expected = Datagram(40);
    EXPECT_EQ(std::vector<uint8_t>(answer, answer + 40), expected);
    EXPECT_EQ(FormatSocketAddress(from), "127.0.0.1");
    uint16_t port = 0;
    SplitSocketAddress(from, nullptr, nullptr, nullptr, nullptr, &port);
    EXPECT_EQ(port, peer.Port());
    EXPECT_EQ(ping.ReceiveAnswer(answer, &from), CPingSocket::kNothing);
}

TEST_F(PingSocketTest, NothingPendingLeavesTheOutputsUntouched) {
    uint8_t answer[CPingSocket::kAnswerSize];
    std::memset(answer, 0xCD, sizeof answer);
    SocketAddressIn from;
    std::memset(static_cast<void*>(&from), 0xEE, sizeof from);
    EXPECT_EQ(ping.ReceiveAnswer(answer, &from), CPingSocket::kNothing);
    EXPECT_EQ(ping.ReceiveConfigAnswer(answer, &from), CPingSocket::kNothing);
    for (uint8_t byte : answer) {
        ASSERT_EQ(byte, 0xCD);
    }
    const auto* raw = reinterpret_cast<const uint8_t*>(&from);
    for (size_t i = 0; i < sizeof from; ++i) {
        ASSERT_EQ(raw[i], 0xEE);
    }
}

TEST_F(PingSocketTest, ConfigurationAnswersMustBeExactlyOneHundredBytes) {
    for (size_t size : {99, 140, 100}) {
        peer.SendTo(ping.GetBindAddress(), Datagram(size));
    }
    uint8_t answer[CPingSocket::kConfigAnswerSize] = {};
    SocketAddressIn from;
    for (size_t size : {99, 140}) {
        Readable(ping.GetHandle());
        // A longer datagram must not pass as a full one cut to the buffer's size.
        EXPECT_EQ(ping.ReceiveConfigAnswer(answer, &from), CPingSocket::kSkipped) << size;
    }
    Readable(ping.GetHandle());
    ASSERT_EQ(ping.ReceiveConfigAnswer(answer, &from), CPingSocket::kAnswer);
    // Datagram(100) ends with byte 100, so this shows that all 100 bytes were copied.
    EXPECT_EQ(answer[99], 100);
}

TEST_F(PingSocketTest, SendToDeliversExactlyTheBytes) {
    SocketAddressIn to;
    MakeSocketAddress(&to, 127, 0, 0, 1, peer.Port());
    const std::vector<uint8_t> bytes = Datagram(104);
    ASSERT_TRUE(ping.SendTo(to, bytes.data(), static_cast<uint32_t>(bytes.size())));
    ASSERT_TRUE(Readable(peer.Handle()));
    uint8_t got[200];
    // Receiving into a 200-byte buffer shows the datagram is exactly 104 bytes, neither padded nor
    // cut.
    EXPECT_EQ(::recv(peer.Handle(), got, sizeof got, 0), 104);
    EXPECT_EQ(std::vector<uint8_t>(got, got + 104), bytes);
}

// Collects what reaches the limited broadcast address on port 444 from one source.
std::vector<std::vector<uint8_t>> BroadcastsFrom(int receiver, uint32_t source, size_t wanted) {
    std::vector<std::vector<uint8_t>> seen;
    while (seen.size() < wanted && Readable(receiver)) {
        uint8_t bytes[64];
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t n = ::recvfrom(receiver, bytes, sizeof bytes, 0,
                                     reinterpret_cast<sockaddr*>(&from), &length);
        if (n >= 0 && from.sin_addr.s_addr == source) {
            seen.emplace_back(bytes, bytes + n);
        }
    }
    return seen;
}

TEST_F(PingSocketTest, RequestsGoToTheLimitedBroadcastAddress) {
    if (!test::InPrivateNetwork()) {
        GTEST_SKIP() << "broadcasts are sent only in a private network";
    }
    const int receiver = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // SO_REUSEADDR is set so the receiver can bind port 444 while the ping socket already uses it.
    const int on = 1;
    ::setsockopt(receiver, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    address.sin_port = htons(CPingSocket::kPort);
    ASSERT_EQ(::bind(receiver, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    EXPECT_TRUE(ping.SendDiscoveryRequest());
    EXPECT_TRUE(ping.SendConfigQuery());

    const auto seen = BroadcastsFrom(receiver, ping.GetBindAddress(), 2);
    ::close(receiver);
    ASSERT_EQ(seen.size(), 2u);
    // The discovery request starts with 1 and the config query with 4, each 8 bytes long, and they
    // are expected in the order sent.
    EXPECT_EQ(seen[0], (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(seen[1], (std::vector<uint8_t>{4, 0, 0, 0, 0, 0, 0, 0}));
}

} // namespace
} // namespace vortiq
