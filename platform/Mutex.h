#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace vortiq {

// Named mutexes shared with other programs of this user (a viewer, a gateway program):
// the lock file <runtime dir>/<name>.lock, owned by the process that holds an exclusive
// flock on it. The kernel drops the lock when its holder exits, however it exits, so a
// crashed holder never leaves the mutex taken.

// The lock file of a name; empty when there is no usable runtime folder.
std::string NamedMutexPath(const std::string& name);

// How long the ownership test keeps trying after a failed first try.
inline constexpr uint32_t kMutexWaitMs = 100;

// True when another holder owns the mutex: the first try to lock it failed, or the lock
// file cannot be opened or created. After a failed first try it keeps trying for at most
// kMutexWaitMs (an owner that lets go meanwhile is not waited for any longer) before it
// answers, so a caller polling on a timer sees a held mutex at that pace. Never takes the
// mutex for longer than the test itself.
bool IsMutexOwnedByAnother(const std::string& name);

// Holding a named mutex, as the programs that own one do.
class CNamedMutex {
public:
    explicit CNamedMutex(std::string name) : m_strName(std::move(name)) {}
    ~CNamedMutex() { Release(); }
    CNamedMutex(const CNamedMutex&) = delete;
    CNamedMutex& operator=(const CNamedMutex&) = delete;

    // Takes the mutex without waiting; true when this object holds it now.
    bool Acquire();
    void Release();
    bool IsHeld() const { return m_hFile >= 0; }

private:
    std::string m_strName;
    int m_hFile = -1;
};

} // namespace vortiq
