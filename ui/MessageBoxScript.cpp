/*
 * Routes every message box to a script for the object's lifetime: the constructor installs a hook
 * that calls Answer, and the destructor reinstates the hook it displaced.
 */
#include "ui/MessageBoxScript.h"

#include <utility>

namespace vortiq {

CMessageBoxScript::CMessageBoxScript() {
    m_previous =
        SetMessageBoxHook([this](const MessageBoxRequest& request) { return Answer(request); });
}

CMessageBoxScript::~CMessageBoxScript() {
    SetMessageBoxHook(std::move(m_previous));
}

int CMessageBoxScript::Answer(const MessageBoxRequest& request) {
    // Recorded even when the answer falls back to the default.
    m_requests.push_back(request);
    if (m_answers.empty()) {
        return DefaultAnswer(request.type);
    }
    const int answer = m_answers.front();
    m_answers.pop_front();
    return answer;
}

} // namespace vortiq
