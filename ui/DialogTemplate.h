#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vortiq {

// What a dialog looks like, written in dialog units the way the resource editor lays it
// out, so a layout reads the same here as in the product's own drawings. Dialogs are
// built from these at run time (CDialog).

enum class ControlKind {
    Static,     // a text label
    Picture,    // a bitmap shown by a static
    Edit,       // a one-line edit field
    CheckBox,   // an automatic check box
    PushButton, // a push button, or the default push button (kDefaultButton)
    ListBox,    // a single-selection list
    IpAddress,  // four dotted number fields
    GroupBox,   // a titled frame drawn behind its neighbours
};

// Control styles; a control ignores the ones that do not apply to its kind.
namespace ControlStyle {
inline constexpr uint32_t kNone = 0;
inline constexpr uint32_t kDisabled = 1u << 0;         // created disabled
inline constexpr uint32_t kHidden = 1u << 1;           // created hidden
inline constexpr uint32_t kSunken = 1u << 2;           // statics and pictures: sunken edge
inline constexpr uint32_t kBorder = 1u << 3;           // list boxes: thin border
inline constexpr uint32_t kPassword = 1u << 4;         // edits: characters masked
inline constexpr uint32_t kAutoHScroll = 1u << 5;      // edits: text scrolls past the right edge
inline constexpr uint32_t kSorted = 1u << 6;           // list boxes: items kept in text order
inline constexpr uint32_t kNotify = 1u << 7;           // list boxes: report selection changes
inline constexpr uint32_t kVScroll = 1u << 8;          // list boxes: vertical scroll bar
inline constexpr uint32_t kNoIntegralHeight = 1u << 9; // list boxes: keep the exact height
inline constexpr uint32_t kDefaultButton = 1u << 10;   // push buttons: Enter presses it
inline constexpr uint32_t kIconButton = 1u << 11;      // push buttons: shows an icon, no text
} // namespace ControlStyle

// Window styles of the dialog itself.
namespace DialogStyle {
inline constexpr uint32_t kNone = 0;
inline constexpr uint32_t kCaption = 1u << 0;     // title bar
inline constexpr uint32_t kSystemMenu = 1u << 1;  // system menu and close button
inline constexpr uint32_t kMinimizeBox = 1u << 2; // minimise button
inline constexpr uint32_t kModalFrame = 1u << 3;  // fixed dialog frame
inline constexpr uint32_t kPopup = 1u << 4;       // pop-up window
inline constexpr uint32_t kAppWindow = 1u << 5;   // shown in the taskbar
inline constexpr uint32_t kToolWindow = 1u << 6;  // small tool window frame
inline constexpr uint32_t kVisible = 1u << 7;     // shown as soon as it is created
} // namespace DialogStyle

// Controls without an id of their own (plain labels) carry this one.
inline constexpr int kNoControlId = -1;

struct DialogControl {
    int id = kNoControlId;
    ControlKind kind = ControlKind::Static;
    std::string text;
    int x = 0;
    int y = 0;
    int cx = 0;
    int cy = 0;
    uint32_t styles = ControlStyle::kNone;
    // Bitmap resource of a picture, icon resource of an icon button; 0 for none.
    int image = 0;
};

struct DialogTemplate {
    int id = 0;
    std::string title;
    int cx = 0; // client width in dialog units
    int cy = 0; // client height in dialog units
    std::string fontName;
    int fontPoints = 8;
    uint32_t styles = DialogStyle::kNone;
    std::vector<DialogControl> controls;

    // The control with this id, or nullptr.
    const DialogControl* Find(int controlId) const {
        for (const DialogControl& control : controls) {
            if (control.id == controlId && controlId != kNoControlId) {
                return &control;
            }
        }
        return nullptr;
    }
};

} // namespace vortiq
