/*
 * Reads control commands from a descriptor, splits them into lines and hands each non-empty line
 * to the handler, then logs the outcome. OnEvents collects bytes in m_strPartial across wake-ups,
 * so a line split over several reads runs only once its newline arrives. A line longer than
 * kMaxLine is reported once and dropped up to its newline, and reading then goes on normally.
 */
#include "tools/sim/ControlInput.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace vortiq::sim {

CControlInput::CControlInput(int fd, CSimLog& log, Handler handler)
    : m_hInput(fd), m_log(log), m_handler(std::move(handler)) {}

short CControlInput::WantedEvents() const {
    return POLLIN;
}

void CControlInput::OnEvents(short revents) {
    (void)revents;
    // One read per wake-up: poll() said there is something, so it cannot block, and the
    // descriptor is left in the blocking mode it came with (it may be shared).
    char chunk[4096];
    const ssize_t count = ::read(m_hInput, chunk, sizeof chunk);
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) {
        return;
    }
    // Zero bytes means end of input, and any other read error ends reading too; the loop then
    // drops this object as finished.
    if (count <= 0) {
        m_bEnded = true;
        return;
    }
    for (ssize_t i = 0; i < count; ++i) {
        if (chunk[i] != '\n') {
            if (m_strPartial.size() < kMaxLine) {
                m_strPartial += chunk[i];
            } else if (!m_bDiscarding) {
                m_bDiscarding = true;
                m_log.Line("control ok=0 error=line-too-long");
            }
            continue;
        }
        if (!m_bDiscarding) {
            // A trailing carriage return is stripped, so "x\r\n" and "x\n" run the same command.
            if (!m_strPartial.empty() && m_strPartial.back() == '\r') {
                m_strPartial.pop_back();
            }
            RunLine(m_strPartial);
        }
        m_strPartial.clear();
        m_bDiscarding = false;
    }
}

void CControlInput::RunLine(const std::string& line) {
    if (line.empty()) {
        return;
    }
    std::string error;
    const bool ok = m_handler(line, &error);
    std::string text = "control line=" + CSimLog::Token(line) + " ok=" + (ok ? "1" : "0");
    if (!ok) {
        text += " error=" + CSimLog::Token(error);
    }
    m_log.Line(text);
}

} // namespace vortiq::sim
