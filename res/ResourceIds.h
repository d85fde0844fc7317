#pragma once

// Ids of the program's dialogs, bitmaps, icon and controls.

namespace vortiq {

// Dialog templates.
inline constexpr int IDD_VORTIQ = 102;       // main window, standard layout
inline constexpr int IDD_CONNECT = 130;      // status window
inline constexpr int IDD_AQUAVELL = 131;     // main window, Aquavell layout
inline constexpr int IDD_CONFIGURE_IP = 134; // adapter IP configuration
inline constexpr int IDD_HELP = 140;         // System Name and Password help

// Images.
inline constexpr int IDR_MAINFRAME = 128;       // application icon
inline constexpr int IDB_BANNER = 129;          // standard banner, 425 x 240
inline constexpr int IDB_AQUAVELL_BANNER = 131; // Aquavell banner, 432 x 289

// Main window controls (both layouts).
inline constexpr int IDC_REMEMBER = 1000;
inline constexpr int IDC_BANNER = 1001;
inline constexpr int IDC_SYSTEM_NAME = 1002;
inline constexpr int IDC_PASSWORD = 1003;
inline constexpr int IDC_LOCAL_SYSTEMS = 1010;
inline constexpr int IDC_SYSTEM_NAME_LABEL = 1011;
inline constexpr int IDC_PASSWORD_LABEL = 1012;
inline constexpr int IDC_START_VIEWER = 1014;
inline constexpr int IDC_START_CONFIGURATOR = 1015;
inline constexpr int IDC_OPTIONS = 1017;
inline constexpr int IDC_CONFIGURE_IP = 1020;
inline constexpr int IDC_VERSION = 1022;
inline constexpr int IDC_HELP = 1027;                // Aquavell layout only
inline constexpr int IDC_LOCAL_SYSTEMS_LABEL = 1033; // standard layout only
inline constexpr int IDC_HINT = 1034;                // Aquavell layout only

// Status window controls.
inline constexpr int IDC_STATUS_CANCEL = 1018;
inline constexpr int IDC_STATUS_LIST = 1019;

// IP configuration controls.
inline constexpr int IDC_IP_ADDRESS = 1021;
inline constexpr int IDC_IP_MASK = 1022;
inline constexpr int IDC_IP_GATEWAY = 1023;
inline constexpr int IDC_IP_DNS = 1024;
inline constexpr int IDC_SET_DHCP = 1026;
inline constexpr int IDC_DHCP_HINT = 1035;

} // namespace vortiq
