/*
 * Holds the layouts of the program's five dialogs as data. Each builder returns a DialogTemplate
 * with id, title, width, height, font and point size, window styles and a control list.
 * AllTemplates builds them once into a static array. FindDialogTemplate and GetDialogTemplate look
 * a layout up by id: the first gives null for an unknown id, the second an empty template.
 */
#include "res/DialogTemplates.h"

#include "ui/CommandIds.h"

#include <array>

namespace vortiq {
namespace {

using K = ControlKind;
namespace CS = ControlStyle;
namespace DS = DialogStyle;

// Shared by all five templates, each at point size 8.
constexpr const char* kDialogFont = "MS Shell Dlg";
// Both main layouts use these styles, so their frames behave alike.
constexpr uint32_t kMainWindowStyles =
    DS::kCaption | DS::kSystemMenu | DS::kMinimizeBox | DS::kModalFrame | DS::kAppWindow;
// Sorted, notifying list with a vertical scroll bar, used by both main layouts' system lists.
constexpr uint32_t kSystemList = CS::kSorted | CS::kNotify | CS::kVScroll | CS::kNoIntegralHeight;

// Each control gives id, kind, text, x, y, width and height, then an optional style and picture
// id. The banner spans the full 286 width, and Configure IP starts disabled.
DialogTemplate MainWindow() {
    return {IDD_VORTIQ,
            "Vortiq",
            286,
            270,
            kDialogFont,
            8,
            kMainWindowStyles,
            {
                {IDC_BANNER, K::Picture, "", 0, 0, 286, 149, CS::kSunken, IDB_BANNER},
                {IDC_SYSTEM_NAME_LABEL, K::Static, "System Name", 8, 157, 44, 12},
                {IDC_SYSTEM_NAME, K::Edit, "", 60, 157, 129, 12, CS::kAutoHScroll},
                {IDC_PASSWORD_LABEL, K::Static, "Password ", 8, 174, 44, 12},
                {IDC_PASSWORD, K::Edit, "", 60, 173, 129, 12, CS::kPassword | CS::kAutoHScroll},
                {IDC_REMEMBER, K::CheckBox, "Remember Login Info", 8, 188, 84, 10},
                {IDC_LOCAL_SYSTEMS_LABEL, K::Static, "Local Systems", 7, 205, 46, 8},
                {IDC_LOCAL_SYSTEMS, K::ListBox, "", 7, 217, 182, 37, kSystemList},
                {IDC_START_VIEWER, K::PushButton, "Start Viewer", 194, 157, 87, 19},
                {IDC_OPTIONS, K::PushButton, "Options <<", 194, 180, 87, 19},
                {IDC_CONFIGURE_IP, K::PushButton, "Configure IP Info...", 194, 213, 87, 19,
                 CS::kDisabled},
                {IDC_START_CONFIGURATOR, K::PushButton, "Start Configurator", 194, 235, 87, 19},
                {IDC_VERSION, K::Static, "Version", 118, 2, 158, 12},
            }};
}

// The list and Cancel both start at 7 and span 247 of the 261 width, leaving 7 on each side.
DialogTemplate StatusWindow() {
    return {IDD_CONNECT,
            "Connecting To Remote System...",
            261,
            107,
            kDialogFont,
            8,
            DS::kPopup | DS::kCaption | DS::kToolWindow,
            {
                {IDC_STATUS_LIST, K::ListBox, "", 7, 4, 247, 80,
                 CS::kNotify | CS::kBorder | CS::kVScroll | CS::kNoIntegralHeight},
                {IDC_STATUS_CANCEL, K::PushButton, "Cancel", 7, 88, 247, 14},
            }};
}

// Only the banner, the list's size, the version strip and the sizes of the help button
// and the hint are fixed for this layout; the other places follow the standard layout's
// rows, moved down below the taller banner.
DialogTemplate AquavellWindow() {
    // The name field narrows from 129 to 107 so it ends at 167, and the 18-wide help button fits
    // at 170 before the button column at 198. The Local Systems label has no id here, and the
    // version strip ends at 318, inside the 324 height.
    return {IDD_AQUAVELL,
            "Aquavell Connect",
            290,
            324,
            kDialogFont,
            8,
            kMainWindowStyles,
            {
                {IDC_BANNER, K::Picture, "", 0, 0, 290, 179, CS::kSunken, IDB_AQUAVELL_BANNER},
                {IDC_SYSTEM_NAME_LABEL, K::Static, "System Name", 8, 187, 44, 12},
                {IDC_SYSTEM_NAME, K::Edit, "", 60, 187, 107, 12, CS::kAutoHScroll},
                {IDC_HELP, K::PushButton, "", 170, 187, 18, 12, CS::kIconButton},
                {IDC_HINT, K::Static, "Static", 60, 201, 119, 8},
                {IDC_PASSWORD_LABEL, K::Static, "Password ", 8, 212, 44, 12},
                {IDC_PASSWORD, K::Edit, "", 60, 211, 129, 12, CS::kPassword | CS::kAutoHScroll},
                {IDC_REMEMBER, K::CheckBox, "Remember Login Info", 8, 227, 84, 10},
                {kNoControlId, K::Static, "Local Systems", 7, 244, 46, 8},
                {IDC_LOCAL_SYSTEMS, K::ListBox, "", 7, 255, 156, 37, kSystemList},
                {IDC_START_VIEWER, K::PushButton, "Start Aquavell", 198, 187, 87, 19,
                 CS::kDefaultButton},
                {IDC_OPTIONS, K::PushButton, "Options <<", 198, 210, 87, 19},
                {IDC_CONFIGURE_IP, K::PushButton, "Configure IP Info...", 198, 250, 87, 19,
                 CS::kDisabled},
                {IDC_START_CONFIGURATOR, K::PushButton, "Configure Aquavell", 198, 273, 87, 19},
                {IDC_VERSION, K::Static, "Version", 7, 306, 276, 12, CS::kSunken},
            }};
}

// Each address row sits 20 below the last (32, 52, 72, 92), with its label 3 lower than the field;
// OK is the default button.
DialogTemplate ConfigureIpDialog() {
    return {
        IDD_CONFIGURE_IP,
        "Configure IP Information",
        186,
        133,
        kDialogFont,
        8,
        DS::kModalFrame | DS::kCaption | DS::kSystemMenu,
        {
            {kNoControlId, K::Static, "Use these fields to set a static IP address and click OK.",
             4, 6, 178, 8},
            {IDC_DHCP_HINT, K::Static, "To specify DHCP, click Set DHCP instead.", 4, 18, 178, 8},
            {kNoControlId, K::Static, "IP Address", 4, 35, 36, 8},
            {IDC_IP_ADDRESS, K::IpAddress, "", 81, 32, 100, 15},
            {kNoControlId, K::Static, "Subnet Mask", 4, 55, 42, 8},
            {IDC_IP_MASK, K::IpAddress, "", 81, 52, 100, 15},
            {kNoControlId, K::Static, "Default Gateway", 4, 75, 55, 8},
            {IDC_IP_GATEWAY, K::IpAddress, "", 81, 72, 100, 15},
            {kNoControlId, K::Static, "DNS Server", 4, 95, 38, 8},
            {IDC_IP_DNS, K::IpAddress, "", 81, 92, 100, 15},
            {IDC_SET_DHCP, K::PushButton, "Set DHCP", 4, 115, 50, 14},
            {IDCANCEL, K::PushButton, "Cancel", 75, 115, 50, 14},
            {IDOK, K::PushButton, "OK", 132, 115, 50, 14, CS::kDefaultButton},
        }};
}

// Only the size, the title, the buttons and the two group boxes are fixed for this
// dialog; their places and the wording of the explanations are laid out here.
DialogTemplate HelpDialog() {
    // Each explanation sits 14 below the top of its group box (21 against 7, 135 against 121).
    return {IDD_HELP,
            "System Name and Password",
            326,
            228,
            kDialogFont,
            8,
            DS::kModalFrame | DS::kCaption | DS::kSystemMenu,
            {
                {kNoControlId, K::GroupBox, "System Name", 7, 7, 312, 108},
                {kNoControlId, K::Static,
                 "The System Name lets you connect to your Aquavell system remotely.\n\n"
                 "At home the System Name field is normally filled in automatically; to "
                 "connect from elsewhere you need to type it in.\n\n"
                 "The System Name has the form \"Ostrelk: XX-XX-XX\", where the six X stand for "
                 "the last six digits of the serial number found on the protocol adapter.",
                 16, 21, 294, 88},
                {kNoControlId, K::GroupBox, "Password", 7, 121, 312, 78},
                {kNoControlId, K::Static,
                 "A password can be set in the Aquavell configuration utility: press "
                 "\"Configure Aquavell\" and enter it in the password section of "
                 "Configuration Page 1.",
                 16, 135, 294, 58},
                {IDOK, K::PushButton, "OK", 215, 207, 50, 14, CS::kDefaultButton},
                {IDCANCEL, K::PushButton, "Cancel", 269, 207, 50, 14},
            }};
}

// Built on the first call and kept for the rest of the program, so the pointers and references
// handed out stay valid.
const std::array<DialogTemplate, 5>& AllTemplates() {
    static const std::array<DialogTemplate, 5> templates{
        MainWindow(), StatusWindow(), AquavellWindow(), ConfigureIpDialog(), HelpDialog()};
    return templates;
}

} // namespace

// Linear search over the five templates, where the first match wins.
const DialogTemplate* FindDialogTemplate(int id) {
    for (const DialogTemplate& dialogTemplate : AllTemplates()) {
        if (dialogTemplate.id == id) {
            return &dialogTemplate;
        }
    }
    return nullptr;
}

const DialogTemplate& GetDialogTemplate(int id) {
    // An unknown id yields this default-constructed template, so only FindDialogTemplate can tell
    // a missing id apart.
    static const DialogTemplate empty;
    const DialogTemplate* found = FindDialogTemplate(id);
    return found ? *found : empty;
}

} // namespace vortiq
