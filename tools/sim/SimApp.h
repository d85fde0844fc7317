#pragma once

#include "tools/sim/EventLoop.h"
#include "tools/sim/SimConfig.h"
#include "tools/sim/SimLog.h"

#include <string>

namespace vortiq::sim {

class CUdpService;

// The whole simulator: opens the log, binds every role that was asked for, announces the
// ports and serves until told to stop.
class CSimApp {
public:
    explicit CSimApp(SimConfig config) : m_config(std::move(config)) {}

    // The process exit status: 0 after a stop signal, 1 when start-up failed.
    int Run();

private:
    bool OpenListeners(std::string* readyLine);
    bool OpenUdp(std::string* readyLine);
    void OpenControl();

    SimConfig m_config;
    CSimLog m_log;
    CEventLoop m_loop;
    uint16_t m_nGatewayPort = 0;
    // Owned by the loop, which keeps it for the whole run.
    CUdpService* m_pUdp = nullptr;
};

} // namespace vortiq::sim
