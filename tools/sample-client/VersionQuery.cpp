/*
 * Carries version queries over the handed-over connection. AskVersion writes a header-only query,
 * then reads whole messages, each a fixed-size header whose bytes 4 to 7 give the payload length,
 * followed by that payload, until one carries the answer code. SendAll and ReceiveAll loop over
 * partial transfers and interrupted calls, and ReceiveAll also bounds each wait with poll.
 */
#include "tools/sample-client/VersionQuery.h"

#include "core/KXMsg.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <vector>

namespace vortiq::sample {
namespace {

bool SendAll(int connection, const uint8_t* data, size_t length, std::string* error) {
    while (length > 0) {
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error here instead of a
        // SIGPIPE that would end the process.
        const ssize_t n = ::send(connection, data, length, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A return of 0 for a non-empty buffer also counts as failure, so the loop cannot spin
        // without progress.
        if (n <= 0) {
            *error = std::string("send: ") + std::strerror(errno);
            return false;
        }
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

bool ReceiveAll(int connection, uint8_t* data, size_t length, std::string* error) {
    while (length > 0) {
        pollfd entry{connection, POLLIN, 0};
        // The timeout applies to each wait, not to the whole read, so a peer that trickles bytes
        // keeps the loop going.
        const int ready = ::poll(&entry, 1, kAnswerWaitMs);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            *error = "No answer from the System in time";
            return false;
        }
        const ssize_t n = ::recv(connection, data, length, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n == 0) {
            *error = "The System closed the connection";
            return false;
        }
        if (n < 0) {
            *error = std::string("recv: ") + std::strerror(errno);
            return false;
        }
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

bool AskVersion(int connection, VersionAnswer* answer, std::string* error) {
    uint8_t query[CKXMSG::kHeaderSize];
    // Bytes 0 to 1 carry the query ID, 2 to 3 the message code and 4 to 7 the payload length, all
    // little-endian; a length of zero means header only.
    WriteLE16(query, 0);
    WriteLE16(query + 2, kMsgVersionQuery);
    WriteLE32(query + 4, 0);
    if (!SendAll(connection, query, sizeof query, error)) {
        return false;
    }
    for (;;) {
        // A fresh buffer for each message, sized for the header first so the length can be read
        // before the payload.
        std::vector<uint8_t> block(CKXMSG::kHeaderSize);
        if (!ReceiveAll(connection, block.data(), block.size(), error)) {
            return false;
        }
        const uint32_t length = ReadLE32(block.data() + 4);
        // The announced length is checked before resize, so a bad header cannot grow the buffer
        // past kMaxPayload; since the payload stays unread, the stream can no longer be followed
        // and the call gives up.
        if (length > CKXMSG::kMaxPayload) {
            *error = "A message announces " + std::to_string(length) + " bytes";
            return false;
        }
        block.resize(CKXMSG::kHeaderSize + length);
        if (!ReceiveAll(connection, block.data() + CKXMSG::kHeaderSize, length, error)) {
            return false;
        }
        CKXMSG message(block.data(), static_cast<uint32_t>(block.size()));
        // Other messages are read in full and dropped, which keeps the stream aligned on message
        // boundaries.
        if (message.GetCode() != kMsgVersionAnswer) {
            continue;
        }
        if (!message.ReadString(&answer->text)) {
            *error = "The version answer carries no text";
            return false;
        }
        // The result of ReadLong is ignored, so a reply without a number still succeeds.
        message.ReadLong(&answer->number);
        return true;
    }
}

} // namespace vortiq::sample
