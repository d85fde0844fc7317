/*
 * Brings the simulator up in a fixed order and runs it: open the log file, load the program file,
 * default the found address, bind the TCP roles, then the datagram role, then the control input.
 * It then prints the READY line with every bound port and runs the event loop until a signal. Any
 * start-up failure prints a reason to stderr and makes Run return 1. The gateway is bound before
 * the other roles and before the datagram service, because the found port and the datagram
 * systems' default port both take the gateway's actual port.
 */
#include "tools/sim/SimApp.h"

#include "tools/sim/AddressSession.h"
#include "tools/sim/ControlInput.h"
#include "tools/sim/DiscoverySession.h"
#include "tools/sim/GatewaySession.h"
#include "tools/sim/Listener.h"
#include "tools/sim/ProgramFile.h"
#include "tools/sim/RelaySession.h"
#include "tools/sim/UdpService.h"

#include <arpa/inet.h>
#include <cstdio>
#include <string_view>
#include <unistd.h>

namespace vortiq::sim {

namespace {

// The port given to datagram systems that set none when no gateway role is running.
constexpr uint16_t kPortWithoutGateway = 80;

} // namespace

bool CSimApp::OpenListeners(std::string* readyLine) {
    in_addr bind{};
    inet_pton(AF_INET, m_config.bindAddress.c_str(), &bind);
    struct Role {
        const char* name;
        std::optional<uint16_t> port;
        CListener::SessionFactory factory;
    };
    // Sessions keep a reference to m_config, which outlives the loop and every session.
    const Role roles[] = {
        {"gateway", m_config.gatewayPort,
         [this] { return std::make_unique<CGatewaySession>(m_config); }},
        {"relay", m_config.relayPort, [this] { return std::make_unique<CRelaySession>(m_config); }},
        {"discovery", m_config.discoveryPort,
         [this] { return std::make_unique<CDiscoverySession>(m_config); }},
        {"address", m_config.addressPort,
         [this] { return std::make_unique<CAddressSession>(m_config); }},
    };
    // Roles without a port were not asked for and are skipped. The first role that fails to bind
    // ends start-up, and the roles already bound stay in the loop until Run returns.
    for (const Role& role : roles) {
        if (!role.port) {
            continue;
        }
        std::string error;
        auto listener = CListener::Open(role.name, bind.s_addr, *role.port, m_loop, m_log,
                                        role.factory, &error);
        if (!listener) {
            std::fprintf(stderr, "vortiq-sim: cannot listen for %s on %s:%u: %s\n", role.name,
                         m_config.bindAddress.c_str(), *role.port, error.c_str());
            return false;
        }
        // Example: --gateway --relay gives READY gateway=41234 relay=7576, where 41234 is whatever
        // the kernel picked for port 0.
        const uint16_t port = listener->Port();
        *readyLine += std::string(" ") + role.name + "=" + std::to_string(port);
        if (std::string_view(role.name) == "gateway") {
            m_nGatewayPort = port;
            // The discovery and address answers point at this simulator's own gateway
            // unless told otherwise.
            if (!m_config.foundPort) {
                // foundPort is set before the loop runs, so every discovery or address session
                // created later reads it through its m_config reference.
                m_config.foundPort = port;
            }
        }
        m_loop.Add(std::move(listener));
    }
    return true;
}

bool CSimApp::OpenUdp(std::string* readyLine) {
    if (!m_config.udpPort) {
        return true;
    }
    if (m_config.udpSystems.empty()) {
        // With no --udp-system, a single system named SimSystem is announced.
        UdpSystem system;
        system.name = "SimSystem";
        m_config.udpSystems.push_back(system);
    }
    for (UdpSystem& system : m_config.udpSystems) {
        if (!system.port) {
            // Fills unset ports in place, so CUdpService::Open, which reads m_config, sees the
            // final values. Example: a gateway on 41234 gives 41234; with no gateway the port is
            // 80.
            system.port = m_nGatewayPort != 0 ? m_nGatewayPort : kPortWithoutGateway;
        }
    }
    std::string error;
    auto service = CUdpService::Open(m_config, m_log, &error);
    if (!service) {
        std::fprintf(stderr, "vortiq-sim: cannot bind udp on %s:%u: %s\n",
                     m_config.udpBind.value_or(m_config.bindAddress).c_str(), *m_config.udpPort,
                     error.c_str());
        return false;
    }
    *readyLine += " udp=" + std::to_string(service->Port());
    // A raw pointer kept for the control callback; the loop owns the service.
    m_pUdp = service.get();
    m_loop.Add(std::move(service));
    return true;
}

void CSimApp::OpenControl() {
    if (!m_config.control) {
        return;
    }
    // Each line read from stdin goes to the datagram service's Command; without a datagram role
    // the line fails with no-udp-role.
    m_loop.Add(std::make_unique<CControlInput>(STDIN_FILENO, m_log,
                                               [this](const std::string& line, std::string* error) {
                                                   if (!m_pUdp) {
                                                       *error = "no-udp-role";
                                                       return false;
                                                   }
                                                   return m_pUdp->Command(line, error);
                                               }));
}

int CSimApp::Run() {
    if (!m_config.logPath.empty() && !m_log.OpenFile(m_config.logPath)) {
        std::fprintf(stderr, "vortiq-sim: cannot open log file %s\n", m_config.logPath.c_str());
        return 1;
    }
    std::string error;
    if (!LoadProgramFile(&m_config, &error)) {
        std::fprintf(stderr, "vortiq-sim: cannot read program file %s: %s\n",
                     m_config.filePath.value_or("").c_str(), error.c_str());
        return 1;
    }
    if (!m_config.foundAddress) {
        // A wildcard bind is not an address a client can be pointed at, so the answers name the
        // loopback address; any other bind address is used as is.
        m_config.foundAddress =
            m_config.bindAddress == "0.0.0.0" ? std::string("127.0.0.1") : m_config.bindAddress;
    }
    std::string readyLine = "READY";
    if (!OpenListeners(&readyLine) || !OpenUdp(&readyLine)) {
        return 1;
    }
    OpenControl();
    // The ready line goes to stdout and is flushed at once, since stdout to a pipe is
    // block-buffered and a process reading it would otherwise see READY only when the buffer
    // fills.
    std::printf("%s\n", readyLine.c_str());
    std::fflush(stdout);
    if (!m_config.logPath.empty()) {
        m_log.Line(readyLine);
    }
    // The loop yields the stopping signal's number, or a negative value when poll failed.
    const int signal = m_loop.Run();
    if (signal < 0) {
        m_log.Line("sim stop error=poll-failed");
        return 1;
    }
    m_log.Line("sim stop signal=" + std::to_string(signal));
    return 0;
}

} // namespace vortiq::sim
