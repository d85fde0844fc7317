#pragma once

#include "tools/sim/EventLoop.h"
#include "tools/sim/SimLog.h"

#include <functional>
#include <string>

namespace vortiq::sim {

// Commands that change the simulator while it runs, one per line on a descriptor (stdin).
// Each line is logged once it has taken effect, as
//   control line=<text> ok=1      or      control line=<text> ok=0 error=<reason>
// so whoever sent it can wait for that line. End of input only stops the reading.
class CControlInput : public IPollable {
public:
    static constexpr size_t kMaxLine = 4096;
    // Carries out one line; false with a short reason in *error when it cannot.
    using Handler = std::function<bool(const std::string& line, std::string* error)>;

    CControlInput(int fd, CSimLog& log, Handler handler);

    int Fd() const override { return m_hInput; }
    short WantedEvents() const override;
    void OnEvents(short revents) override;
    bool IsFinished() const override { return m_bEnded; }

private:
    void RunLine(const std::string& line);

    int m_hInput; // not owned: stdin stays open for the process
    CSimLog& m_log;
    Handler m_handler;
    std::string m_strPartial;
    bool m_bDiscarding = false;
    bool m_bEnded = false;
};

} // namespace vortiq::sim
