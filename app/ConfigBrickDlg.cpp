/*
 * Edits the four adapter addresses held in a configuration record. OnInitDialog copies them from
 * the record into the address controls, OnOK copies the controls back in the same order and closes
 * with IDOK, and OnSetDhcp clears the controls before doing the same.
 */
#include "app/ConfigBrickDlg.h"

#include "local/AdapterConfig.h"
#include "res/DialogTemplates.h"
#include "res/ResourceIds.h"
#include "ui/IPAddressCtrl.h"

namespace vortiq {

CConfigBrickDlg::CConfigBrickDlg(uint8_t* config, QWidget* parent)
    : CDialog(GetDialogTemplate(IDD_CONFIGURE_IP), parent), m_pConfig(config),
      m_ctlAddress(GetIPAddress(IDC_IP_ADDRESS)), m_ctlMask(GetIPAddress(IDC_IP_MASK)),
      m_ctlGateway(GetIPAddress(IDC_IP_GATEWAY)), m_ctlDns(GetIPAddress(IDC_IP_DNS)) {
    MapClicked(IDC_SET_DHCP, [this] { OnSetDhcp(); });
}

bool CConfigBrickDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    const AdapterAddresses addresses = ReadAdapterAddresses(m_pConfig);
    // Position i of this array pairs with entry i of the addresses in both directions, so OnOK and
    // OnSetDhcp must keep the same order.
    CIPAddressCtrl* const controls[] = {m_ctlAddress, m_ctlMask, m_ctlGateway, m_ctlDns};
    for (size_t i = 0; i < addresses.size(); ++i) {
        controls[i]->SetAddress(addresses[i]);
    }
    // Clearing the four fields asks for DHCP as well; the shortcut is not offered.
    ShowDlgItem(IDC_DHCP_HINT, false);
    ShowDlgItem(IDC_SET_DHCP, false);
    return true;
}

void CConfigBrickDlg::OnOK() {
    AdapterAddresses addresses{};
    CIPAddressCtrl* const controls[] = {m_ctlAddress, m_ctlMask, m_ctlGateway, m_ctlDns};
    for (size_t i = 0; i < addresses.size(); ++i) {
        controls[i]->GetAddress(addresses[i]);
    }
    WriteAdapterAddresses(m_pConfig, addresses);
    EndDialog(IDOK);
}

void CConfigBrickDlg::OnSetDhcp() {
    for (CIPAddressCtrl* control : {m_ctlAddress, m_ctlMask, m_ctlGateway, m_ctlDns}) {
        control->ClearAddress();
    }
    OnOK();
}

} // namespace vortiq
