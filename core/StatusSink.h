#pragma once

#include <string>

namespace vortiq {

// Receives the progress lines of a connection sequence and says whether the caller may
// keep waiting. Connection code that is given no sink reports nothing.
class CStatusSink {
public:
    virtual ~CStatusSink() = default;
    // One status line.
    virtual void OnStatus(std::string text) { (void)text; }
    // True while the caller may keep waiting; false once the user cancelled.
    virtual bool CanContinue() { return true; }
};

} // namespace vortiq
