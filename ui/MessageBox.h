#pragma once

#include "ui/CommandIds.h"

#include <functional>
#include <string>

class QWidget;

namespace vortiq {

// Buttons of a message box (the low four bits of its type).
inline constexpr unsigned MB_OK = 0x0;
inline constexpr unsigned MB_OKCANCEL = 0x1;
inline constexpr unsigned MB_ABORTRETRYIGNORE = 0x2;
inline constexpr unsigned MB_YESNOCANCEL = 0x3;
inline constexpr unsigned MB_YESNO = 0x4;
inline constexpr unsigned MB_RETRYCANCEL = 0x5;
// Its icon.
inline constexpr unsigned MB_ICONERROR = 0x10;
inline constexpr unsigned MB_ICONQUESTION = 0x20;
inline constexpr unsigned MB_ICONWARNING = 0x30;
inline constexpr unsigned MB_ICONINFORMATION = 0x40;

struct MessageBoxRequest {
    std::string text;
    std::string caption;
    unsigned type = MB_OK;
};

// Every message box of the program goes through one hook. With none installed the box is
// shown and the user answers; a test installs one and answers in the user's place.
using MessageBoxHook = std::function<int(const MessageBoxRequest&)>;

// Installs the hook (an empty one restores the real boxes) and returns the previous one.
MessageBoxHook SetMessageBoxHook(MessageBoxHook hook);

// Shows a modal message box and returns the id of the button that closed it (IDOK,
// IDCANCEL, IDYES, ...). An empty caption stands for the application's name.
int MessageBox(QWidget* parent, const std::string& text, const std::string& caption = {},
               unsigned type = MB_OK);

// The answer a box of this type gives when it is closed by its default button.
int DefaultAnswer(unsigned type);

} // namespace vortiq
