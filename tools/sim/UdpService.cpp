/*
 * Serves the simulated Systems' datagram requests from one non-blocking UDP socket driven by the
 * event loop. Open binds the socket, OnEvents drains a batch of datagrams, and Handle dispatches
 * each by size and kind word to the discovery, query or set handler, which reply through
 * SendReply. Between datagrams the service keeps the Systems' silent flags and names, the
 * configuration record and the count of answered discoveries; CountAnswer and Command change the
 * flags and names. Every receive, reply and change is written to the log as one line.
 */
#include "tools/sim/UdpService.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vortiq::sim {

namespace {

// Datagrams taken per wake-up, so a flood cannot starve the other roles.
constexpr int kDatagramsPerEvent = 64;
// Large enough for any UDP datagram payload, so recvmsg gets the whole of each request into
// m_buffer.
constexpr size_t kMaxDatagram = 65536;

std::string AddressText(uint32_t addressNetOrder) {
    char text[INET_ADDRSTRLEN] = {};
    in_addr address{};
    address.s_addr = addressNetOrder;
    inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

std::string EndpointText(const sockaddr_in& endpoint) {
    return AddressText(endpoint.sin_addr.s_addr) + ":" + std::to_string(ntohs(endpoint.sin_port));
}

uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void PutLe32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

// Both short requests are exactly 8 bytes, the kind word followed by a zero word; any other second
// word leaves the datagram logged but unanswered.
bool IsShortRequest(const uint8_t* data, size_t size, uint32_t kind) {
    return size == CUdpService::kRequestSize && Le32(data) == kind && Le32(data + 4) == 0;
}

// A record address: little-endian, most significant byte first in dotted form, so the
// dotted text reads the four bytes backwards.
std::string RecordAddressText(const uint8_t* field) {
    // Example: field bytes 4, 3, 2, 1 give the text 1.2.3.4.
    return std::to_string(field[3]) + "." + std::to_string(field[2]) + "." +
           std::to_string(field[1]) + "." + std::to_string(field[0]);
}

} // namespace

std::unique_ptr<CUdpService> CUdpService::Open(const SimConfig& config, CSimLog& log,
                                               std::string* error) {
    in_addr bind{};
    // The datagram-specific bind address takes precedence over the general one.
    inet_pton(AF_INET, config.udpBind.value_or(config.bindAddress).c_str(), &bind);
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = std::strerror(errno);
        return nullptr;
    }
    // The destination and the local address of each datagram: they tell a broadcast from
    // a direct request, and which address a reply must come from.
    const int on = 1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr = bind;
    // getsockname below reads back the port the kernel actually bound, which is what Port reports;
    // with a configured port of 0, that is the port the kernel picked.
    address.sin_port = htons(*config.udpPort);
    socklen_t length = sizeof address;
    if (::setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on) != 0 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        *error = std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    // A wildcard bind is what lets SourceFor reply from each datagram's own local address.
    return std::unique_ptr<CUdpService>(new CUdpService(
        fd, ntohs(address.sin_port), bind.s_addr == htonl(INADDR_ANY), config, log));
}

CUdpService::CUdpService(int fd, uint16_t port, bool wildcard, const SimConfig& config,
                         CSimLog& log)
    : m_hSocket(fd), m_nPort(port), m_bWildcard(wildcard), m_nBound(0), m_config(config),
      m_log(log), m_record(config.udpConfig), m_buffer(kMaxDatagram) {
    in_addr bind{};
    inet_pton(AF_INET, config.udpBind.value_or(config.bindAddress).c_str(), &bind);
    m_nBound = bind.s_addr;
    for (const UdpSystem& system : config.udpSystems) {
        // A silence threshold of 0 silences every System from the start, because CountAnswer
        // compares it only after incrementing and so never matches 0.
        m_systems.push_back(SystemState{system, config.udpSilentAfter == uint64_t{0}});
    }
}

CUdpService::~CUdpService() {
    ::close(m_hSocket);
}

short CUdpService::WantedEvents() const {
    return POLLIN;
}

void CUdpService::OnEvents(short revents) {
    (void)revents;
    // At most kDatagramsPerEvent datagrams per wake-up; any more stay queued for the next one.
    for (int i = 0; i < kDatagramsPerEvent; ++i) {
        Arrival arrival;
        alignas(cmsghdr) uint8_t control[CMSG_SPACE(sizeof(in_pktinfo))];
        iovec vector{m_buffer.data(), m_buffer.size()};
        msghdr message{};
        message.msg_name = &arrival.from;
        message.msg_namelen = sizeof arrival.from;
        message.msg_iov = &vector;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t count = ::recvmsg(m_hSocket, &message, 0);
        if (count < 0) {
            // EAGAIN or EWOULDBLOCK means the queue is drained, and EINTR also ends the batch;
            // none of these is logged.
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                m_log.Line("udp receive-failed error=" + CSimLog::Token(std::strerror(errno)));
            }
            return;
        }
        // Without packet info, the reply source falls back to the bound address and arrival.to
        // stays 0.
        arrival.localAddress = m_nBound;
        for (cmsghdr* header = CMSG_FIRSTHDR(&message); header;
             header = CMSG_NXTHDR(&message, header)) {
            if (header->cmsg_level == IPPROTO_IP && header->cmsg_type == IP_PKTINFO) {
                in_pktinfo info{};
                std::memcpy(&info, CMSG_DATA(header), sizeof info);
                arrival.to = info.ipi_addr.s_addr;
                // ipi_spec_dst is the local address the kernel associates with the datagram; a
                // wildcard socket later uses it as the reply source.
                arrival.localAddress = info.ipi_spec_dst.s_addr;
            }
        }
        Handle(m_buffer.data(), static_cast<size_t>(count), arrival);
    }
}

void CUdpService::Handle(const uint8_t* data, size_t size, const Arrival& arrival) {
    m_log.Line("udp recv from=" + EndpointText(arrival.from) + " to=" + AddressText(arrival.to) +
               " len=" + std::to_string(size) +
               " kind=" + (size >= 4 ? std::to_string(Le32(data)) : std::string("none")) +
               " hex=" + CSimLog::Hex(data, size));
    // Only these three exact shapes are answered; any other datagram, including a kind-7 set of
    // the wrong size, ends after the recv log line.
    if (IsShortRequest(data, size, kDiscoveryKind)) {
        AnswerDiscovery(arrival);
    } else if (IsShortRequest(data, size, kConfigQueryKind)) {
        AnswerConfigQuery(arrival);
    } else if (size == kSetSize && Le32(data) == kConfigSetKind) {
        TakeConfigSet(data, arrival);
    }
}

uint32_t CUdpService::SourceFor(const SystemState& state, const Arrival& arrival) const {
    // A System's own from address takes precedence. Otherwise a wildcard socket answers from the
    // address the request reached, and a bound socket answers from its bound address.
    return state.system.from.value_or(m_bWildcard ? arrival.localAddress : m_nBound);
}

void CUdpService::AnswerDiscovery(const Arrival& arrival) {
    bool answered = false;
    // Each non-silent System sends its own reply from its own source address.
    for (const SystemState& state : m_systems) {
        if (state.silent) {
            continue;
        }
        const uint32_t source = SourceFor(state, arrival);
        std::vector<uint8_t> answer;
        PutLe32(answer, kAnswerKind);
        // The source address stays in network byte order, copied as it lies in memory, unlike the
        // little-endian kind and port fields.
        const auto* address = reinterpret_cast<const uint8_t*>(&source);
        answer.insert(answer.end(), address, address + 4);
        const uint16_t port = state.system.port.value_or(0);
        answer.push_back(static_cast<uint8_t>(port));
        answer.push_back(static_cast<uint8_t>(port >> 8));
        answer.push_back(state.system.type);
        answer.push_back(state.system.subType);
        // A name of all 28 bytes goes without a terminating zero, as the record allows.
        answer.insert(answer.end(), state.system.name.begin(), state.system.name.end());
        // The fixed fields take 12 bytes. resize zero-fills the rest of the name area, so a 3-byte
        // name is followed by 25 zeros, and it cuts a longer name to 28 bytes.
        answer.resize(kAnswerSize, 0);
        SendReply(answer, arrival, source,
                  "name=" + CSimLog::Token(state.system.name) + " port=" + std::to_string(port) +
                      " type=" + std::to_string(state.system.type) +
                      " subtype=" + std::to_string(state.system.subType));
        answered = true;
    }
    if (!answered) {
        m_log.Line("udp no-answer kind=1 reason=silent");
        return;
    }
    // Counted once per answered request, however many Systems replied; unanswered requests do not
    // count.
    CountAnswer();
}

void CUdpService::CountAnswer() {
    ++m_nAnswered;
    const std::string cause = "after-" + std::to_string(m_nAnswered);
    // The rename happens after the Nth answer was sent, so that answer still carries the first
    // System's old name.
    if (m_config.udpRenameAfter == m_nAnswered && !m_systems.empty()) {
        Rename(0, m_config.udpRenameTo, cause);
    }
    // Example: with a threshold of 3, the third answered discovery still goes out, and then every
    // System turns silent.
    if (m_config.udpSilentAfter == m_nAnswered) {
        for (size_t i = 0; i < m_systems.size(); ++i) {
            SetSilent(i, true, cause);
        }
    }
}

void CUdpService::AnswerConfigQuery(const Arrival& arrival) {
    if (!m_config.udpConfigAnswer) {
        m_log.Line("udp no-answer kind=4 reason=config-off");
        return;
    }
    bool answered = false;
    // The same record goes out once per non-silent System; config queries do not advance the
    // answer count.
    const std::vector<uint8_t> record(m_record.begin(), m_record.end());
    for (const SystemState& state : m_systems) {
        if (!state.silent) {
            SendReply(record, arrival, SourceFor(state, arrival), {});
            answered = true;
        }
    }
    if (!answered) {
        m_log.Line("udp no-answer kind=4 reason=silent");
    }
}

void CUdpService::TakeConfigSet(const uint8_t* data, const Arrival& arrival) {
    // Kept as the System would keep it: the next query reads the new record back.
    std::copy(data + 4, data + kSetSize, m_record.begin());
    m_log.Line("udp config-set from=" + EndpointText(arrival.from) +
               " ip=" + RecordAddressText(m_record.data()) +
               " mask=" + RecordAddressText(m_record.data() + 4) +
               " gateway=" + RecordAddressText(m_record.data() + 8) +
               " dns=" + RecordAddressText(m_record.data() + 12));
}

void CUdpService::SendReply(const std::vector<uint8_t>& datagram, const Arrival& arrival,
                            uint32_t source, const std::string& fields) {
    // Zero-initialized, so the in_pktinfo sent below carries only the chosen source address and an
    // interface index of 0.
    alignas(cmsghdr) uint8_t control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    iovec vector{const_cast<uint8_t*>(datagram.data()), datagram.size()};
    msghdr message{};
    message.msg_name = const_cast<sockaddr_in*>(&arrival.from);
    message.msg_namelen = sizeof arrival.from;
    message.msg_iov = &vector;
    message.msg_iovlen = 1;
    // The reply leaves from the System's own address, which may differ from the one the
    // socket is bound to (several Systems played from one socket).
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = IPPROTO_IP;
    header->cmsg_type = IP_PKTINFO;
    header->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo info{};
    info.ipi_spec_dst.s_addr = source;
    std::memcpy(CMSG_DATA(header), &info, sizeof info);

    std::string line = "to=" + EndpointText(arrival.from) + " from=" + AddressText(source);
    // A partial send counts as a failure, and the logged line then has no len or hex fields.
    if (::sendmsg(m_hSocket, &message, 0) != static_cast<ssize_t>(datagram.size())) {
        m_log.Line("udp send-failed " + line + " error=" + CSimLog::Token(std::strerror(errno)));
        return;
    }
    line += " len=" + std::to_string(datagram.size()) +
            " hex=" + CSimLog::Hex(datagram.data(), datagram.size());
    if (!fields.empty()) {
        line += " " + fields;
    }
    m_log.Line("udp send " + line);
}

void CUdpService::SetSilent(size_t index, bool silent, const std::string& cause) {
    // The log numbers Systems from 1, as Command does.
    m_systems[index].silent = silent;
    m_log.Line(std::string("udp ") + (silent ? "silent" : "answer") +
               " system=" + std::to_string(index + 1) + " cause=" + cause);
}

void CUdpService::Rename(size_t index, const std::string& name, const std::string& cause) {
    m_systems[index].system.name = name;
    m_log.Line("udp rename system=" + std::to_string(index + 1) + " name=" + CSimLog::Token(name) +
               " cause=" + cause);
}

bool CUdpService::Command(const std::string& line, std::string* error) {
    std::string_view rest(line);
    const size_t space = rest.find(' ');
    const std::string_view verb = rest.substr(0, space);
    // Example: "rename #2 Bench A" gives the verb rename and the rest "#2 Bench A". The number is
    // "2", the index is 1, and the rest becomes "Bench A", so names may contain spaces.
    rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
    std::optional<size_t> index;
    if (rest.starts_with('#')) {
        const size_t end = rest.find(' ');
        // A length of end - 1 drops the '#'; with no space, npos takes the rest of the string.
        const std::string_view number =
            rest.substr(1, end == std::string_view::npos ? end : end - 1);
        size_t value = 0;
        const auto [stop, failure] =
            std::from_chars(number.data(), number.data() + number.size(), value);
        // The number must be all digits and within 1 to the number of Systems. This check runs
        // before the verb is looked at, so a bad number is reported instead of an unknown verb.
        if (failure != std::errc() || stop != number.data() + number.size() || value < 1 ||
            value > m_systems.size()) {
            *error = "no-such-system";
            return false;
        }
        index = value - 1;
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    if (verb == "rename") {
        // The name must fit the name field; with no Systems there is nothing to rename.
        if (rest.empty() || rest.size() > UdpSystem::kNameField || m_systems.empty()) {
            *error = "bad-name";
            return false;
        }
        Rename(index.value_or(0), std::string(rest), "control");
        return true;
    }
    // Any text after silent or answer other than #N makes the line unknown.
    if ((verb == "silent" || verb == "answer") && rest.empty()) {
        for (size_t i = 0; i < m_systems.size(); ++i) {
            if (!index || *index == i) {
                SetSilent(i, verb == "silent", "control");
            }
        }
        return true;
    }
    *error = "unknown-command";
    return false;
}

} // namespace vortiq::sim
