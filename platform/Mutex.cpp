/*
 * Implements the named mutex as an exclusive, non-blocking flock on a per-name lock file.
 * CNamedMutex keeps its descriptor open while it holds the lock and closes it to let go.
 * IsMutexOwnedByAnother only probes with a descriptor of its own and closes it before it answers.
 */
#include "platform/Mutex.h"

#include "platform/RuntimeDir.h"
#include "platform/Tick.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace vortiq {
namespace {

// With kMutexWaitMs at 100, the probe retries at most about 20 times.
constexpr uint32_t kRetryPauseMs = 5;

// O_NOFOLLOW: a link planted at the lock's name must not make us create or lock a file
// elsewhere.
int OpenLockFile(const std::string& name) {
    const std::string path = NamedMutexPath(name);
    if (path.empty()) {
        return -1;
    }
    // O_CLOEXEC keeps a started child from inheriting the descriptor and, with it, the lock.
    return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

bool TryLock(int file) {
    return ::flock(file, LOCK_EX | LOCK_NB) == 0;
}

} // namespace

std::string NamedMutexPath(const std::string& name) {
    const std::string folder = GetRuntimeDir();
    return folder.empty() ? std::string() : folder + "/" + name + ".lock";
}

bool IsMutexOwnedByAnother(const std::string& name) {
    const int file = OpenLockFile(name);
    if (file < 0) {
        // A lock file that cannot be opened counts as owned, so a caller never takes the mutex as
        // free when it cannot tell.
        return true;
    }
    bool owned = !TryLock(file);
    if (owned) {
        const Tick start = GetTickCount32();
        while (TicksSince(start) < kMutexWaitMs) {
            SleepMs(kRetryPauseMs);
            if (TryLock(file)) {
                break;
            }
        }
    }
    // Closing the descriptor also releases a lock taken above.
    ::close(file);
    return owned;
}

bool CNamedMutex::Acquire() {
    if (IsHeld()) {
        return true;
    }
    const int file = OpenLockFile(m_strName);
    if (file < 0) {
        return false;
    }
    if (!TryLock(file)) {
        ::close(file);
        return false;
    }
    m_hFile = file;
    return true;
}

void CNamedMutex::Release() {
    if (m_hFile >= 0) {
        ::close(m_hFile);
        m_hFile = -1;
    }
}

} // namespace vortiq
