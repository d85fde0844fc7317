#pragma once

#include "ui/CommandIds.h"
#include "ui/DialogTemplate.h"
#include "ui/DialogUnits.h"
#include "ui/MessageBox.h"

#include <QDialog>
#include <functional>
#include <map>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace vortiq {

class CDataExchange;
class CIPAddressCtrl;

// A dialog built from a template in dialog units. The constructor makes every control at
// its place; DoModal (modal, once per run) or Create (modeless) runs OnInitDialog and
// shows it. The controls live as long as the object, so a second DoModal finds them as
// the first run left them, and OnInitDialog loads the bound fields into them again.
//
// Commands: a button click, Enter and Escape become OnCommand(id). Enter presses the
// focused push button, else the template's default push button, else sends IDOK; Escape
// and the close box send IDCANCEL. IDOK runs OnOK (save the fields, end with IDOK) and
// IDCANCEL runs OnCancel (end with IDCANCEL); a dialog overrides them to change that, e.g.
// an OnOK that does nothing makes Enter do nothing. Other ids run the handler mapped with
// MapClicked.
class CDialog : public QDialog {
public:
    explicit CDialog(const DialogTemplate& dialogTemplate, QWidget* parent = nullptr);
    ~CDialog() override;

    // Runs OnInitDialog, shows the dialog and waits until EndDialog; its result.
    virtual int DoModal();
    // Makes this a modeless window of parent (the current parent when null), runs
    // OnInitDialog and shows it when the template says visible.
    bool Create(QWidget* parent = nullptr);
    // Ends the dialog (DoModal returns result) and hides it.
    void EndDialog(int result);

    // Controls by id: nullptr when the dialog has no control with that id or it is of
    // another kind.
    QWidget* GetDlgItem(int id) const;
    QLineEdit* GetEdit(int id) const;
    QLabel* GetStatic(int id) const;
    QPushButton* GetButton(int id) const;
    QCheckBox* GetCheckBox(int id) const;
    QListWidget* GetListBox(int id) const;
    CIPAddressCtrl* GetIPAddress(int id) const;

    // Text of edits, statics, buttons and check boxes; empty for other controls.
    std::string GetDlgItemText(int id) const;
    void SetDlgItemText(int id, const std::string& text);
    // False when the control does not exist.
    bool EnableDlgItem(int id, bool enable);
    bool ShowDlgItem(int id, bool show);
    bool IsDlgButtonChecked(int id) const;
    void CheckDlgButton(int id, bool checked);
    // The control's rectangle in the dialog's client coordinates; empty when missing.
    // One-line labels and check boxes may be wider than placed, to show all their text.
    QRect GetDlgItemRect(int id) const;

    const DialogTemplate& Template() const { return m_template; }
    const DialogBaseUnits& BaseUnits() const { return m_units; }
    // A rectangle in dialog units, in this dialog's pixels.
    QRect MapDialogRect(int x, int y, int cx, int cy) const;

    // Transfers between controls and bound fields (DoDataExchange); true when done.
    bool UpdateData(bool saveAndValidate = true);

    // Handlers for controls; one per id and kind, a later one replaces the earlier.
    void MapClicked(int id, std::function<void()> handler);
    // A list's selection changed by the user (not by the program).
    void MapSelChange(int id, std::function<void()> handler);
    // An edit's text changed, by the user or the program.
    void MapEditChange(int id, std::function<void()> handler);

    // Timers: OnTimer(id) runs every ms milliseconds until KillTimer. Setting an id that
    // runs restarts it with the new period. SetTimer returns id, or 0 on failure.
    int SetTimer(int id, unsigned ms);
    bool KillTimer(int id);

    // A message box owned by this dialog (through the program's message-box hook).
    int MessageBox(const std::string& text, const std::string& caption = {}, unsigned type = MB_OK);

    // Sends the command as a click of that id would.
    virtual void OnCommand(int id);

protected:
    virtual bool OnInitDialog();
    virtual void DoDataExchange(CDataExchange& dx);
    virtual void OnOK();
    virtual void OnCancel();
    virtual void OnTimer(int id);

    void accept() override;
    void reject() override;
    void keyPressEvent(QKeyEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void BuildControls();
    void OnEnter();
    QWidget* FindDefaultButton() const;

    DialogTemplate m_template;
    DialogBaseUnits m_units;
    std::map<int, QWidget*> m_controls;
    std::map<int, std::function<void()>> m_clickHandlers;
    std::map<int, std::function<void()>> m_selChangeHandlers;
    std::map<int, std::function<void()>> m_editChangeHandlers;
    std::map<int, int> m_timers; // id -> Qt timer id
};

} // namespace vortiq
