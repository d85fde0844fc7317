#pragma once

namespace vortiq {

// Shows the busy cursor over the whole program for its lifetime.
class CWaitCursor {
public:
    CWaitCursor();
    ~CWaitCursor();
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;
};

// The same for waits that begin in one handler and end in another. Calls nest; an End
// without a matching Begin does nothing.
void BeginWaitCursor();
void EndWaitCursor();

} // namespace vortiq
