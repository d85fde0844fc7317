/*
 * Turns one dialog-template control into a Qt widget parented to the given window. CreateControl
 * picks a builder by control kind, and each builder maps the control's text, image and
 * kind-specific style bits onto its widget. The disabled and hidden styles are applied last, to
 * every kind alike. Texts are converted from the local 8-bit encoding.
 */
#include "ui/ControlFactory.h"

#include "ui/IPAddressCtrl.h"
#include "ui/Resources.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace vortiq {
namespace {

QString TextOf(const DialogControl& control) {
    return QString::fromLocal8Bit(control.text.c_str());
}

bool Has(const DialogControl& control, uint32_t style) {
    return (control.styles & style) != 0;
}

QWidget* MakeStatic(const DialogControl& control, QWidget* parent) {
    auto* label = new QLabel(parent);
    // Plain text, so characters such as < or & in a template text show as written rather than as
    // markup.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Wrapped and top-aligned, so a long text fills the control's area line by line.
    label->setWordWrap(true);
    label->setText(TextOf(control));
    if (Has(control, ControlStyle::kSunken)) {
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    }
    return label;
}

QWidget* MakePicture(const DialogControl& control, QWidget* parent) {
    auto* picture = new QLabel(parent);
    picture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    if (Has(control, ControlStyle::kSunken)) {
        picture->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    }
    // An image of 0 means none, and the picture stays an empty label, framed if sunken.
    if (control.image != 0) {
        picture->setPixmap(LoadBitmapResource(control.image));
    }
    return picture;
}

QWidget* MakeEdit(const DialogControl& control, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setText(TextOf(control));
    if (Has(control, ControlStyle::kPassword)) {
        edit->setEchoMode(QLineEdit::Password);
    }
    return edit;
}

QWidget* MakeButton(const DialogControl& control, QWidget* parent) {
    auto* button = new QPushButton(parent);
    // Enter presses the template's default button, or the focused one; never a button
    // that merely had the focus once.
    button->setAutoDefault(false);
    button->setDefault(Has(control, ControlStyle::kDefaultButton));
    // An icon button shows only its icon, never its text; without an image it stays blank.
    if (Has(control, ControlStyle::kIconButton)) {
        if (control.image != 0) {
            button->setIcon(LoadIconResource(control.image));
        }
    } else {
        button->setText(TextOf(control));
    }
    return button;
}

QWidget* MakeListBox(const DialogControl& control, QWidget* parent) {
    auto* list = new QListWidget(parent);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setUniformItemSizes(true);
    // The sorted style is only recorded here as a dynamic property; nothing in this builder sorts
    // items.
    list->setProperty("vortiqSorted", Has(control, ControlStyle::kSorted));
    // A vertical scroll bar appears as needed only with the vscroll style; a horizontal one never
    // does.
    list->setVerticalScrollBarPolicy(Has(control, ControlStyle::kVScroll) ? Qt::ScrollBarAsNeeded
                                                                          : Qt::ScrollBarAlwaysOff);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Without the border style, the list has no frame.
    if (!Has(control, ControlStyle::kBorder)) {
        list->setFrameShape(QFrame::NoFrame);
    }
    return list;
}

} // namespace

QWidget* CreateControl(const DialogControl& control, QWidget* parent) {
    QWidget* widget = nullptr;
    switch (control.kind) {
    case ControlKind::Static:
        widget = MakeStatic(control, parent);
        break;
    case ControlKind::Picture:
        widget = MakePicture(control, parent);
        break;
    case ControlKind::Edit:
        widget = MakeEdit(control, parent);
        break;
    case ControlKind::CheckBox:
        widget = new QCheckBox(TextOf(control), parent);
        break;
    case ControlKind::PushButton:
        widget = MakeButton(control, parent);
        break;
    case ControlKind::ListBox:
        widget = MakeListBox(control, parent);
        break;
    case ControlKind::IpAddress:
        widget = new CIPAddressCtrl(parent);
        break;
    case ControlKind::GroupBox:
        widget = new QGroupBox(TextOf(control), parent);
        break;
    }
    // Applied after the switch, so every kind honours the disabled and hidden styles the same way.
    widget->setEnabled(!Has(control, ControlStyle::kDisabled));
    widget->setVisible(!Has(control, ControlStyle::kHidden));
    return widget;
}

} // namespace vortiq
