#pragma once

#include "ui/Dialog.h"

#include <cstdint>

namespace vortiq {

class CIPAddressCtrl;

// "Configure IP Information": the four addresses of a System's adapter, edited in place.
// OK writes the fields back into the record (a blank field as 0.0.0.0); Cancel leaves the
// record as it was.
class CConfigBrickDlg : public CDialog {
public:
    // config points at the first 16 bytes of an adapter configuration record.
    CConfigBrickDlg(uint8_t* config, QWidget* parent = nullptr);

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnSetDhcp();

private:
    uint8_t* m_pConfig;
    CIPAddressCtrl* m_ctlAddress = nullptr;
    CIPAddressCtrl* m_ctlMask = nullptr;
    CIPAddressCtrl* m_ctlGateway = nullptr;
    CIPAddressCtrl* m_ctlDns = nullptr;
};

} // namespace vortiq
