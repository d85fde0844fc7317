#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vortiq {

// The exit code read while a process still runs, as Windows reports it.
constexpr uint32_t kStillActive = 259;

// A started program and the means to learn when and how it ended. The child is reaped by
// this object, so no zombie stays behind: when its exit code is read after the end, or
// when the object is dropped (a child still running then is left running, like a closed
// Windows process handle, and reaped by a later start or drop once it has ended).
// Meant for the user-interface thread only.
class CProcess {
public:
    CProcess() = default;
    ~CProcess();
    CProcess(const CProcess&) = delete;
    CProcess& operator=(const CProcess&) = delete;

    // Runs the executable at path with argv = path followed by one argument per switch,
    // each value whole (spaces and quotes included), in this process's environment and
    // folder. The child keeps descriptors 0-2 and, when keepHandle is not -1, that one
    // under the same number (even when it is close-on-exec here); every other descriptor
    // is closed before the program starts, the ones this process inherited included.
    // True once the program runs; false with the reason in errorText when it could not
    // be started. A process this object held before is dropped first.
    bool Start(const std::string& path, const std::vector<std::string>& switches, int keepHandle,
               std::string* errorText);

    bool IsStarted() const { return m_pid > 0; }
    pid_t GetProcessId() const { return m_pid; }

    // kStillActive while the process runs; afterwards its exit status, or 128 + the
    // signal number when a signal ended it. False when no process was started.
    bool GetExitCode(uint32_t* code);

    // Waits at most timeoutMs for the process to end, sleeping between looks. True when
    // it has ended.
    bool Wait(uint32_t timeoutMs);

    // Forgets the process without ending it (see the class comment for the reaping).
    void Close();

private:
    pid_t m_pid = -1;
    bool m_bEnded = false;
    uint32_t m_nExitCode = kStillActive;
};

} // namespace vortiq
