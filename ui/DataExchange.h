#pragma once

#include <cstdint>
#include <string>

namespace vortiq {

class CDialog;
class CListBox;

// One transfer between a dialog's controls and the fields bound to them: to the fields
// when m_bSaveAndValidate is set, to the controls otherwise. A dialog's DoDataExchange
// names its bindings with the DDX_ functions below; ids the dialog lacks are skipped.
class CDataExchange {
public:
    CDataExchange(CDialog* dialog, bool saveAndValidate)
        : m_pDlgWnd(dialog), m_bSaveAndValidate(saveAndValidate) {}

    CDialog* m_pDlgWnd;
    bool m_bSaveAndValidate;
};

// The control's text (edits, statics, buttons): 8-bit text as the program keeps it. A
// control is only written when its text differs, so writing a field back does not raise
// the control's change handler.
void DDX_Text(CDataExchange& dx, int id, std::string& value);
// A check box: 0 clear, 1 checked.
void DDX_Check(CDataExchange& dx, int id, int32_t& value);
// A list box's selected index, -1 for none.
void DDX_LBIndex(CDataExchange& dx, int id, int& index);
// An IP address control; a blank control reads as 0.
void DDX_IPAddress(CDataExchange& dx, int id, uint32_t& address);
// Binds a list box control object to the list with this id (both directions).
void DDX_Control(CDataExchange& dx, int id, CListBox& list);

} // namespace vortiq
