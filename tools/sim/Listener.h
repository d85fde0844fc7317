#pragma once

#include "tools/sim/EventLoop.h"
#include "tools/sim/SimConnection.h"
#include "tools/sim/SimLog.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vortiq::sim {

// A listening TCP port of one role. Every accepted connection gets a fresh session from
// the factory and joins the event loop.
class CListener : public IPollable {
public:
    using SessionFactory = std::function<std::unique_ptr<CSimSession>()>;

    // Binds address:port (port 0 picks a free one) and listens; nullptr with the reason in
    // *error when that fails.
    static std::unique_ptr<CListener> Open(const char* role, uint32_t addressNetOrder,
                                           uint16_t port, CEventLoop& loop, CSimLog& log,
                                           SessionFactory factory, std::string* error);
    ~CListener() override;
    CListener(const CListener&) = delete;
    CListener& operator=(const CListener&) = delete;

    uint16_t Port() const { return m_nPort; }

    int Fd() const override { return m_hSocket; }
    short WantedEvents() const override;
    void OnEvents(short revents) override;
    bool IsFinished() const override { return false; }

private:
    CListener(const char* role, int fd, uint16_t port, CEventLoop& loop, CSimLog& log,
              SessionFactory factory);

    const char* m_pszRole;
    int m_hSocket;
    uint16_t m_nPort;
    CEventLoop& m_loop;
    CSimLog& m_log;
    SessionFactory m_factory;
};

} // namespace vortiq::sim
