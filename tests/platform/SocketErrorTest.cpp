/*
 * Checks the socket error layer: texts for Winsock-style codes, the mapping from errno and from
 * name-lookup failures to those codes, the per-thread last error, and `SockResolveHost`.
 */
#include "platform/SocketError.h"

#include "platform/Sockets.h"
#include "tests/support/Isolation.h"

#include <arpa/inet.h>
#include <cerrno>
#include <gtest/gtest.h>
#include <netdb.h>

namespace vortiq {
namespace {

TEST(SocketErrorText, KnownCodesReadAsTheirTexts) {
    const struct {
        int code;
        const char* text;
    } cases[] = {
        {10004, "Interrupted function call."},
        {10035, "Resource temporarily unavailable."},
        {10047, "Address family not supported by protocol family."},
        {10054, "Connection reset by peer."},
        {10060, "Connection timed out."},
        {10061, "Connection refused."},
        {10102, "No more results."},
        {10110, "No more results."},
        {10112, "Database query was refused."},
        {11001, "Host not found."},
        {11004, "Valid name, no data record of requested type."},
        {11031, "Reserved policy QOS element type."},
    };
    // Two codes may share one text, as 10102 and 10110 do.
    for (const auto& c : cases) {
        EXPECT_STREQ(SocketErrorText(c.code), c.text) << c.code;
    }
}

TEST(SocketErrorText, CodesOutsideTheTableAreUnknown) {
    // The list includes gaps inside the known ranges, such as 10072 and 10090, as well as values
    // below and above them.
    for (int code : {0, -1, 10000, 10003, 10072, 10090, 10094, 10100, 10113, 11000, 11032}) {
        EXPECT_STREQ(SocketErrorText(code), "Unknown.") << code;
    }
}

TEST(SocketErrorMapping, ErrnoBecomesTheCodeOfTheSameMeaning) {
    const struct {
        int err;
        int code;
    } cases[] = {
        {EWOULDBLOCK, 10035},  {EAGAIN, 10035},        {EINPROGRESS, 10036},  {ECONNREFUSED, 10061},
        {ETIMEDOUT, 10060},    {ECONNRESET, 10054},    {EADDRINUSE, 10048},   {ENETUNREACH, 10051},
        {EHOSTUNREACH, 10065}, {ENOTCONN, 10057},      {EBADF, 10009},        {EMFILE, 10024},
        {ENOTSOCK, 10038},     {EADDRNOTAVAIL, 10049}, {ECONNABORTED, 10053}, {EINTR, 10004},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WsaErrorFromErrno(c.err), c.code) << c.err;
    }
}

TEST(SocketErrorMapping, LookupFailuresMapToTheHostCodes) {
    EXPECT_EQ(WsaErrorFromLookup(EAI_NONAME), 11001);
    EXPECT_EQ(WsaErrorFromLookup(EAI_AGAIN), 11002);
    EXPECT_EQ(WsaErrorFromLookup(EAI_FAIL), 11003);
}

TEST(GetSocketError, ReportsTheLastFailedCallOfThisThread) {
    char byte = 0;
    // Receiving on an invalid handle fails and records 10009 as this thread's last error.
    EXPECT_LT(SockReceive(kInvalidSocket, &byte, 1), 0);
    int code = 0;
    EXPECT_EQ(GetSocketError(&code), "File handle is not valid.");
    EXPECT_EQ(code, 10009);
    EXPECT_EQ(GetLastSocketError(), 10009);
    // Without a place for the code the text still comes back.
    EXPECT_EQ(GetSocketError(), "File handle is not valid.");
}

} // namespace
} // namespace vortiq

namespace vortiq {
namespace {

TEST(SockResolveHost, DottedQuadAndLocalhostResolveWithoutTheNetwork) {
    uint32_t address = 0;
    ASSERT_TRUE(SockResolveHost("127.0.0.1", &address));
    EXPECT_EQ(address, htonl(0x7F000001u));
    ASSERT_TRUE(SockResolveHost("localhost", &address));
    EXPECT_EQ(address, htonl(0x7F000001u));
}

TEST(SockResolveHost, UnknownNameFailsWithALookupCode) {
    // Skipped outside the private network namespace, where the lookup could reach a real name
    // server.
    if (!test::InPrivateNetwork()) {
        GTEST_SKIP() << "a lookup may ask a real name server: runs only in the private namespace";
    }
    uint32_t address = 0;
    EXPECT_FALSE(SockResolveHost("no-such-host.vortiq.invalid", &address));
    const int code = GetLastSocketError();
    // Any code from 11001 to 11004 is accepted, since the resolver may answer "no such name", "try
    // again" or "failed".
    EXPECT_GE(code, 11001);
    EXPECT_LE(code, 11004);
}

} // namespace
} // namespace vortiq
