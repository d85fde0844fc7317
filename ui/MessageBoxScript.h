#pragma once

#include "ui/MessageBox.h"

#include <deque>
#include <vector>

namespace vortiq {

// Answers the program's message boxes in the user's place while it exists, and records
// what each box said. Answers are used in the order they were queued; with none queued a
// box answers as its default button would. Restores the previous hook when destroyed.
class CMessageBoxScript {
public:
    CMessageBoxScript();
    ~CMessageBoxScript();
    CMessageBoxScript(const CMessageBoxScript&) = delete;
    CMessageBoxScript& operator=(const CMessageBoxScript&) = delete;

    void SetNextAnswer(int answer) { m_answers.push_back(answer); }
    const std::vector<MessageBoxRequest>& Requests() const { return m_requests; }

private:
    int Answer(const MessageBoxRequest& request);

    MessageBoxHook m_previous;
    std::deque<int> m_answers;
    std::vector<MessageBoxRequest> m_requests;
};

} // namespace vortiq
