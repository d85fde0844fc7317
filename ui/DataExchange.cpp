/*
 * Implements the DDX_ transfers between a dialog's controls and the fields bound to them. Each one
 * looks its control up by id and returns without touching the field when the dialog has no such
 * control.
 */
#include "ui/DataExchange.h"

#include "ui/Dialog.h"
#include "ui/IPAddressCtrl.h"
#include "ui/ListBox.h"

#include <QCheckBox>
#include <QListWidget>

namespace vortiq {

void DDX_Text(CDataExchange& dx, int id, std::string& value) {
    CDialog& dialog = *dx.m_pDlgWnd;
    if (!dialog.GetDlgItem(id)) {
        return;
    }
    if (dx.m_bSaveAndValidate) {
        value = dialog.GetDlgItemText(id);
    } else if (dialog.GetDlgItemText(id) != value) {
        dialog.SetDlgItemText(id, value);
    }
}

void DDX_Check(CDataExchange& dx, int id, int32_t& value) {
    QCheckBox* check = dx.m_pDlgWnd->GetCheckBox(id);
    if (!check) {
        return;
    }
    if (dx.m_bSaveAndValidate) {
        value = check->isChecked() ? 1 : 0;
    } else {
        check->setChecked(value != 0);
    }
}

void DDX_LBIndex(CDataExchange& dx, int id, int& index) {
    // The wrapper is built from whatever GetListBox returns; an unattached wrapper means there is
    // no such list, and the exchange is skipped.
    CListBox list(dx.m_pDlgWnd->GetListBox(id));
    if (!list.IsAttached()) {
        return;
    }
    if (dx.m_bSaveAndValidate) {
        index = list.GetCurSel();
    } else {
        list.SetCurSel(index);
    }
}

void DDX_IPAddress(CDataExchange& dx, int id, uint32_t& address) {
    CIPAddressCtrl* control = dx.m_pDlgWnd->GetIPAddress(id);
    if (!control) {
        return;
    }
    if (dx.m_bSaveAndValidate) {
        control->GetAddress(address);
    } else {
        control->SetAddress(address);
    }
}

void DDX_Control(CDataExchange& dx, int id, CListBox& list) {
    // Attaches on the first exchange only; later exchanges keep the list already attached, even if
    // the id differs.
    if (!list.IsAttached()) {
        list.Attach(dx.m_pDlgWnd->GetListBox(id));
    }
}

} // namespace vortiq
