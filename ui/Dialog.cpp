/*
 * Builds a Qt dialog from a DialogTemplate and gives it a dialog API keyed by control id. The
 * constructor turns the template's styles into window flags and sizes the window from dialog units
 * measured in the template's font. It then creates every control; controls with a unique id go
 * into m_controls and are wired so clicks reach OnCommand, while list and edit changes reach
 * mapped handlers. DoModal or Create runs OnInitDialog, which loads bound fields through
 * DoDataExchange, and OnOK saves them back before EndDialog. Enter, Escape, accept and reject all
 * route through OnCommand.
 */
#include "ui/Dialog.h"

#include "ui/ControlFactory.h"
#include "ui/DataExchange.h"
#include "ui/IPAddressCtrl.h"

#include <QCheckBox>
#include <QEventLoop>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimerEvent>
#include <algorithm>

namespace vortiq {
namespace {

// Picks one window type: a tool window wins over an app window, and kAppWindow counts only without
// a parent, so a parented app-window template becomes a plain dialog. CustomizeWindowHint keeps
// the default frame buttons off unless a style bit adds its hint.
Qt::WindowFlags FlagsOf(const DialogTemplate& dialogTemplate, bool hasParent) {
    const uint32_t styles = dialogTemplate.styles;
    Qt::WindowFlags flags = Qt::CustomizeWindowHint;
    if (styles & DialogStyle::kToolWindow) {
        flags |= Qt::Tool;
    } else if ((styles & DialogStyle::kAppWindow) && !hasParent) {
        flags |= Qt::Window;
    } else {
        flags |= Qt::Dialog;
    }
    if (styles & DialogStyle::kCaption) {
        flags |= Qt::WindowTitleHint;
    }
    if (styles & DialogStyle::kSystemMenu) {
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    }
    if (styles & DialogStyle::kMinimizeBox) {
        flags |= Qt::WindowMinimizeButtonHint;
    }
    if (styles & DialogStyle::kModalFrame) {
        flags |= Qt::MSWindowsFixedSizeDialogHint;
    }
    return flags;
}

// Text on this desktop can run a few pixels wider than in the font the layouts were
// drawn with. A one-line label or check box grows to the right to show its whole text
// rather than wrap it out of sight or cut it; labels of several lines wrap as placed.
void FitText(QWidget* widget, const DialogControl& control, const QRect& placed) {
    if (control.kind != ControlKind::Static && control.kind != ControlKind::CheckBox) {
        widget->setGeometry(placed);
        return;
    }
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        // Anything placed under two lines tall counts as one line: with a 13-pixel line height, a
        // placed height of 20 is one line and 26 is not.
        const bool oneLine = placed.height() < 2 * label->fontMetrics().height();
        label->setWordWrap(!oneLine);
        if (!oneLine) {
            widget->setGeometry(placed);
            return;
        }
    }
    // The width only grows, to the text's size hint, and never drops below the placed width;
    // position and height stay as placed.
    const int width = std::max(placed.width(), widget->sizeHint().width());
    widget->setGeometry(placed.x(), placed.y(), width, placed.height());
}

} // namespace

CDialog::CDialog(const DialogTemplate& dialogTemplate, QWidget* parent)
    : QDialog(parent), m_template(dialogTemplate) {
    // Flags depend on whether a parent was given, so a parented kAppWindow template gets
    // Qt::Dialog here.
    setWindowFlags(FlagsOf(m_template, parent != nullptr));
    setWindowTitle(QString::fromLocal8Bit(m_template.title.c_str()));
    const QFont font = DialogFont(m_template.fontName, m_template.fontPoints);
    setFont(font);
    // m_units must be set before any MapDialogRect call, both for the client size below and for
    // every control in BuildControls.
    m_units = BaseUnitsOf(font);
    const QRect client = MapDialogRect(0, 0, m_template.cx, m_template.cy);
    setFixedSize(client.size());
    setSizeGripEnabled(false);
    // Runs last, because control placement needs m_units and the font already set on the dialog.
    BuildControls();
}

CDialog::~CDialog() {
    // Stops every Qt timer still registered through SetTimer.
    for (const auto& [id, timer] : m_timers) {
        killTimer(timer);
    }
}

void CDialog::BuildControls() {
    for (const DialogControl& control : m_template.controls) {
        QWidget* widget = CreateControl(control, this);
        // Every template control is created and placed, including those that never become
        // reachable by id.
        FitText(widget, control, MapDialogRect(control.x, control.y, control.cx, control.cy));
        if (control.kind == ControlKind::GroupBox) {
            // Lowered in z-order so the frame stays behind controls created both before and after
            // it.
            widget->lower();
        }
        // Controls without an id, or repeating an id already taken, stay on screen but cannot be
        // found by id; the first control with an id wins.
        if (control.id == kNoControlId || m_controls.count(control.id) != 0) {
            continue;
        }
        const int id = control.id;
        widget->setObjectName(QStringLiteral("control-%1").arg(id));
        m_controls[id] = widget;

        if (auto* button = qobject_cast<QPushButton*>(widget)) {
            // The handler is looked up only when OnCommand runs, so MapClicked may be called at
            // any time after construction.
            connect(button, &QPushButton::clicked, this, [this, id] { OnCommand(id); });
        } else if (auto* check = qobject_cast<QCheckBox*>(widget)) {
            // clicked fires for user clicks and click(), not for setChecked, so CheckDlgButton
            // sends no command.
            connect(check, &QCheckBox::clicked, this, [this, id] { OnCommand(id); });
        } else if (auto* list = qobject_cast<QListWidget*>(widget)) {
            // The handler map is searched when the signal fires; CListBox blocks this signal
            // during its own changes, so in practice it reports the user's selections.
            connect(list, &QListWidget::itemSelectionChanged, this, [this, id] {
                const auto handler = m_selChangeHandlers.find(id);
                if (handler != m_selChangeHandlers.end()) {
                    handler->second();
                }
            });
        } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            // textChanged also fires for setText, so SetDlgItemText and data exchange run the
            // handler too.
            connect(edit, &QLineEdit::textChanged, this, [this, id] {
                const auto handler = m_editChangeHandlers.find(id);
                if (handler != m_editChangeHandlers.end()) {
                    handler->second();
                }
            });
        }
    }
}

int CDialog::DoModal() {
    setWindowModality(Qt::ApplicationModal);
    // Fields are loaded before the first show, so the dialog never paints with stale values.
    OnInitDialog();
    // The dialog runs until it is ended, not until it is hidden: the main window hides
    // while a client program runs, and its loop and timer must go on meanwhile (a hidden
    // dialog ends QDialog::exec).
    bool ended = false;
    QEventLoop loop;
    // Connected before show() so a finish that happens while showing is not missed.
    const QMetaObject::Connection connection =
        connect(this, &QDialog::finished, &loop, [&ended, &loop] {
            ended = true;
            loop.quit();
        });
    show();
    // If finished already came during show(), quit was sent before the loop existed and exec would
    // never return.
    if (!ended) {
        loop.exec(QEventLoop::DialogExec);
    }
    // The lambda captures locals of this call; disconnecting stops a later finished from touching
    // them.
    disconnect(connection);
    // The value passed to done() through EndDialog.
    return result();
}

bool CDialog::Create(QWidget* parent) {
    // Only a different parent reparents; flags are recomputed with a parent, since setParent
    // replaces the window flags.
    if (parent && parent != parentWidget()) {
        setParent(parent, FlagsOf(m_template, true));
    }
    setModal(false);
    OnInitDialog();
    if (m_template.styles & DialogStyle::kVisible) {
        show();
    }
    // Always succeeds.
    return true;
}

void CDialog::EndDialog(int result) {
    // done stores the result, hides the dialog and emits finished, which quits DoModal's loop.
    done(result);
}

QWidget* CDialog::GetDlgItem(int id) const {
    const auto found = m_controls.find(id);
    // Null for unknown ids, for kNoControlId and for the second control sharing an id.
    return found == m_controls.end() ? nullptr : found->second;
}

QLineEdit* CDialog::GetEdit(int id) const {
    return qobject_cast<QLineEdit*>(GetDlgItem(id));
}

QLabel* CDialog::GetStatic(int id) const {
    return qobject_cast<QLabel*>(GetDlgItem(id));
}

QPushButton* CDialog::GetButton(int id) const {
    return qobject_cast<QPushButton*>(GetDlgItem(id));
}

QCheckBox* CDialog::GetCheckBox(int id) const {
    return qobject_cast<QCheckBox*>(GetDlgItem(id));
}

QListWidget* CDialog::GetListBox(int id) const {
    return qobject_cast<QListWidget*>(GetDlgItem(id));
}

CIPAddressCtrl* CDialog::GetIPAddress(int id) const {
    // dynamic_cast because CIPAddressCtrl declares no Q_OBJECT of its own, which qobject_cast
    // would need.
    return dynamic_cast<CIPAddressCtrl*>(GetDlgItem(id));
}

std::string CDialog::GetDlgItemText(int id) const {
    QString text;
    QWidget* widget = GetDlgItem(id);
    // QAbstractButton covers both push buttons and check boxes; lists, IP fields and missing ids
    // give an empty string.
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        text = edit->text();
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        text = label->text();
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        text = button->text();
    } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
        text = group->title();
    }
    return text.toLocal8Bit().toStdString();
}

void CDialog::SetDlgItemText(int id, const std::string& value) {
    // Converted from the local 8-bit encoding, the same one GetDlgItemText converts back to.
    const QString text = QString::fromLocal8Bit(value.c_str());
    QWidget* widget = GetDlgItem(id);
    if (!widget) {
        return;
    }
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        edit->setText(text);
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        label->setText(text);
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        button->setText(text);
    } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
        group->setTitle(text);
    }
    // Resized from the template's placed width, not the current one: placed 60 px with new text
    // needing 80 gives 80; later text needing 40 gives 60 again.
    const DialogControl* control = m_template.Find(id);
    const auto* label = qobject_cast<QLabel*>(widget);
    // Labels that FitText set to wrap keep their size; check boxes and unwrapped labels are
    // widened.
    const bool oneLine = !label || !label->wordWrap();
    if (control && oneLine &&
        (control->kind == ControlKind::Static || control->kind == ControlKind::CheckBox)) {
        // Wherever the program has moved it, the control keeps at least its placed width.
        const int placed = MapDialogRect(control->x, control->y, control->cx, control->cy).width();
        widget->resize(std::max(placed, widget->sizeHint().width()), widget->height());
    }
}

bool CDialog::EnableDlgItem(int id, bool enable) {
    QWidget* widget = GetDlgItem(id);
    if (!widget) {
        return false;
    }
    widget->setEnabled(enable);
    return true;
}

bool CDialog::ShowDlgItem(int id, bool show) {
    QWidget* widget = GetDlgItem(id);
    if (!widget) {
        return false;
    }
    widget->setVisible(show);
    return true;
}

bool CDialog::IsDlgButtonChecked(int id) const {
    const QCheckBox* check = GetCheckBox(id);
    // False also when the id is missing or names a control that is not a check box.
    return check && check->isChecked();
}

void CDialog::CheckDlgButton(int id, bool checked) {
    if (QCheckBox* check = GetCheckBox(id)) {
        check->setChecked(checked);
    }
}

QRect CDialog::GetDlgItemRect(int id) const {
    const QWidget* widget = GetDlgItem(id);
    // Geometry is in the dialog's client coordinates, including any widening done by FitText or
    // SetDlgItemText.
    return widget ? widget->geometry() : QRect();
}

QRect CDialog::MapDialogRect(int x, int y, int cx, int cy) const {
    return DialogUnitsToPixels(x, y, cx, cy, m_units);
}

bool CDialog::UpdateData(bool saveAndValidate) {
    // There is no failure path here, so the result is always true and OnOK always ends the dialog
    // unless overridden.
    CDataExchange dx(this, saveAndValidate);
    DoDataExchange(dx);
    return true;
}

void CDialog::MapClicked(int id, std::function<void()> handler) {
    // Replaces any earlier handler for this id; it takes precedence even over IDOK and IDCANCEL in
    // OnCommand.
    m_clickHandlers[id] = std::move(handler);
}

void CDialog::MapSelChange(int id, std::function<void()> handler) {
    m_selChangeHandlers[id] = std::move(handler);
}

void CDialog::MapEditChange(int id, std::function<void()> handler) {
    m_editChangeHandlers[id] = std::move(handler);
}

int CDialog::SetTimer(int id, unsigned ms) {
    // Id 0 is refused because 0 is the failure return.
    if (id == 0) {
        return 0;
    }
    // Killing first makes setting a running id restart it with the new period instead of leaving
    // its old Qt timer running unreferenced.
    KillTimer(id);
    const int timer = startTimer(static_cast<int>(ms));
    // startTimer returns 0 on failure; by then any earlier timer for this id is already gone.
    if (timer == 0) {
        return 0;
    }
    m_timers[id] = timer;
    return id;
}

bool CDialog::KillTimer(int id) {
    const auto found = m_timers.find(id);
    if (found == m_timers.end()) {
        return false;
    }
    killTimer(found->second);
    m_timers.erase(found);
    return true;
}

int CDialog::MessageBox(const std::string& text, const std::string& caption, unsigned type) {
    return vortiq::MessageBox(this, text, caption, type);
}

void CDialog::OnCommand(int id) {
    // A mapped handler wins; otherwise only IDOK and IDCANCEL have defaults, and any other
    // unmapped id does nothing.
    const auto handler = m_clickHandlers.find(id);
    if (handler != m_clickHandlers.end()) {
        handler->second();
    } else if (id == IDOK) {
        OnOK();
    } else if (id == IDCANCEL) {
        OnCancel();
    }
}

bool CDialog::OnInitDialog() {
    // false loads the controls from the bound fields.
    UpdateData(false);
    return true;
}

void CDialog::DoDataExchange(CDataExchange& dx) {
    (void)dx;
}

void CDialog::OnOK() {
    if (UpdateData(true)) {
        EndDialog(IDOK);
    }
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

void CDialog::OnTimer(int id) {
    (void)id;
}

void CDialog::accept() {
    // QDialog's own accept and reject, such as from the close box, go through OnCommand so mapped
    // handlers and overrides apply.
    OnCommand(IDOK);
}

void CDialog::reject() {
    OnCommand(IDCANCEL);
}

QWidget* CDialog::FindDefaultButton() const {
    // Walks the map in ascending id order, so with several default buttons the lowest id wins.
    for (const auto& [id, widget] : m_controls) {
        const auto* button = qobject_cast<const QPushButton*>(widget);
        if (button && button->isDefault()) {
            return widget;
        }
    }
    return nullptr;
}

void CDialog::OnEnter() {
    // A focused push button is pressed first, even if another is the default.
    if (auto* focused = qobject_cast<QPushButton*>(focusWidget())) {
        if (focused->isEnabled() && focused->isVisible()) {
            focused->click();
            return;
        }
    }
    if (QWidget* button = FindDefaultButton()) {
        // A disabled default button makes Enter do nothing rather than fall back to OK.
        if (button->isEnabled() && button->isVisible()) {
            // FindDefaultButton returns only widgets that passed the QPushButton cast.
            static_cast<QPushButton*>(button)->click();
        }
        return;
    }
    // Reached only when the dialog has no default push button.
    OnCommand(IDOK);
}

void CDialog::keyPressEvent(QKeyEvent* event) {
    // Ignores the keypad modifier so the numeric-pad Enter counts; Shift+Enter or Ctrl+Escape go
    // on to QDialog.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        OnEnter();
        return;
    }
    if (plain && event->key() == Qt::Key_Escape) {
        OnCommand(IDCANCEL);
        return;
    }
    QDialog::keyPressEvent(event);
}

void CDialog::timerEvent(QTimerEvent* event) {
    // Finds the user id by Qt timer id; timers not started through SetTimer go to QDialog.
    for (const auto& [id, timer] : m_timers) {
        if (timer == event->timerId()) {
            OnTimer(id);
            return;
        }
    }
    QDialog::timerEvent(event);
}

} // namespace vortiq
