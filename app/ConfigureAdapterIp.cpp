/*
 * Runs the IP configuration round trip for the selected System: it sets the discovery sockets
 * aside, queries the adapter record, shows the edit dialog and sends the record back on OK. Every
 * path past the selection check closes the status window, when a closer was given, and recreates
 * the discovery sockets.
 */
#include "app/ConfigureAdapterIp.h"

#include "app/ConfigBrickDlg.h"
#include "app/LocalSystemsList.h"
#include "core/StatusSink.h"
#include "local/AdapterConfig.h"
#include "res/ResourceIds.h"
#include "ui/Dialog.h"

namespace vortiq {
namespace {

// How long the no-response line stays readable before the status window closes.
constexpr uint32_t kNoResponsePauseMs = 2000;

} // namespace

void ConfigureAdapterIp(const AdapterIpWindow& host) {
    // The record lives on the stack; the dialog edits it in place and the send reads it
    // afterwards.
    uint8_t record[kConfigRecordSize] = {};
    const SystemEntry* selected = host.systems.GetSelectedEntry();
    if (!selected) {
        return;
    }
    const uint32_t target = selected->address;

    CStatusSink* status = host.openStatusWindow ? host.openStatusWindow() : nullptr;
    if (status) {
        status->OnStatus(kRetrievingConfigText);
    }
    // The search needs port 444 of every local address for itself.
    host.systems.DeleteDiscoverySockets();

    uint32_t localAddress = 0;
    if (!QueryAdapterConfig(target, record, &localAddress, status)) {
        if (status) {
            status->OnStatus(kNoResponseText);
        }
        WaitTicks(kNoResponsePauseMs);
        if (host.closeStatusWindow) {
            host.closeStatusWindow();
        }
        host.systems.CreateDiscoverySockets();
        return;
    }

    CConfigBrickDlg dialog(record, &host.window);
    if (dialog.DoModal() == IDOK) {
        SendAdapterConfig(localAddress, target, record, status);
    }

    host.window.EnableDlgItem(IDC_START_VIEWER, false);
    host.window.EnableDlgItem(IDC_START_CONFIGURATOR, false);
    host.window.EnableDlgItem(IDC_CONFIGURE_IP, false);
    if (host.closeStatusWindow) {
        host.closeStatusWindow();
    }
    host.systems.CreateDiscoverySockets();
}

} // namespace vortiq
