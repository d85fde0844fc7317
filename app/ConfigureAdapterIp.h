#pragma once

#include <functional>

namespace vortiq {

class CDialog;
class CLocalSystemsList;
class CStatusSink;

// What the IP configuration needs of the main window.
struct AdapterIpWindow {
    CDialog& window;            // parent of the dialog; holds 1014, 1015 and 1020
    CLocalSystemsList& systems; // the selection, and the discovery sockets to set aside
    std::function<CStatusSink*()> openStatusWindow;
    std::function<void()> closeStatusWindow;
};

// The Configure IP Info button: reads the selected System's adapter configuration over
// the local network, lets the user edit it and sends it back on OK. Nothing happens
// without a selection. The start buttons and the button itself stay disabled afterwards
// until the user selects a System again.
void ConfigureAdapterIp(const AdapterIpWindow& host);

} // namespace vortiq
