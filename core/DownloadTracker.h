#pragma once

#include <cstdint>

namespace vortiq {

// Receives the progress of a program download and says whether the user cancelled it.
class CDownloadTracker {
public:
    virtual ~CDownloadTracker() = default;
    // Bytes done out of bytes in all.
    virtual void OnProgress(int32_t done, int32_t total) {
        (void)done;
        (void)total;
    }
    virtual bool IsCancelled() { return false; }
};

} // namespace vortiq
