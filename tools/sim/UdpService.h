#pragma once

#include "tools/sim/EventLoop.h"
#include "tools/sim/SimConfig.h"
#include "tools/sim/SimLog.h"

#include <array>
#include <cstdint>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <vector>

namespace vortiq::sim {

// The Systems' datagram service on port 444: answers the discovery request (kind 1) with
// one 40-byte answer per configured System, the configuration query (kind 4) with the
// 100-byte IP configuration record, and takes the configuration set (kind 7, 104 bytes)
// into that record. Its Systems can be renamed or silenced while it runs (Command).
class CUdpService : public IPollable {
public:
    static constexpr size_t kRequestSize = 8;
    static constexpr size_t kAnswerSize = 40;
    static constexpr size_t kSetSize = 4 + SimConfig::kConfigRecordSize;
    static constexpr uint32_t kDiscoveryKind = 1;
    static constexpr uint32_t kAnswerKind = 2;
    static constexpr uint32_t kConfigQueryKind = 4;
    static constexpr uint32_t kConfigSetKind = 7;

    // Binds the datagram socket; nullptr with the reason in *error when that fails.
    // config.udpSystems must be final (ports filled in).
    static std::unique_ptr<CUdpService> Open(const SimConfig& config, CSimLog& log,
                                             std::string* error);
    ~CUdpService() override;
    CUdpService(const CUdpService&) = delete;
    CUdpService& operator=(const CUdpService&) = delete;

    uint16_t Port() const { return m_nPort; }

    int Fd() const override { return m_hSocket; }
    short WantedEvents() const override;
    void OnEvents(short revents) override;
    bool IsFinished() const override { return false; }

    // One control line: "rename [#N] NAME", "silent [#N]" or "answer [#N]" (N counts the
    // Systems from 1; without it rename means the first and the others all of them).
    // False with a short reason in *error when the line is not understood.
    bool Command(const std::string& line, std::string* error);

private:
    struct SystemState {
        UdpSystem system;
        bool silent = false;
    };
    // Where a datagram came from and what it was sent to.
    struct Arrival {
        sockaddr_in from{};
        uint32_t to = 0;           // destination address (network order)
        uint32_t localAddress = 0; // the local address a reply should come from
    };

    CUdpService(int fd, uint16_t port, bool wildcard, const SimConfig& config, CSimLog& log);

    void Handle(const uint8_t* data, size_t size, const Arrival& arrival);
    void AnswerDiscovery(const Arrival& arrival);
    void AnswerConfigQuery(const Arrival& arrival);
    void TakeConfigSet(const uint8_t* data, const Arrival& arrival);
    void CountAnswer();
    // Sends from `source` (network order) and logs "udp send ..." with the extra fields.
    void SendReply(const std::vector<uint8_t>& datagram, const Arrival& arrival, uint32_t source,
                   const std::string& fields);
    uint32_t SourceFor(const SystemState& state, const Arrival& arrival) const;
    void SetSilent(size_t index, bool silent, const std::string& cause);
    void Rename(size_t index, const std::string& name, const std::string& cause);

    int m_hSocket;
    uint16_t m_nPort;
    bool m_bWildcard;
    uint32_t m_nBound;
    const SimConfig& m_config;
    CSimLog& m_log;
    std::vector<SystemState> m_systems;
    std::array<uint8_t, SimConfig::kConfigRecordSize> m_record;
    uint64_t m_nAnswered = 0;
    std::vector<uint8_t> m_buffer;
};

} // namespace vortiq::sim
