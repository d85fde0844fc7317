/*
 * Builds an IPv4 entry from four borderless, three-character line edits separated by dot labels
 * inside one sunken frame painted in the base colour. Each field's validator limits it to 0 to
 * 255, a textEdited hook moves to the next field after a third typed digit, and the frame's event
 * filter turns a typed dot into the same move. SetAddress writes the four bytes most significant
 * first, and GetAddress reads them back in that order while counting non-empty fields, which
 * IsBlank relies on.
 */
#include "ui/IPAddressCtrl.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <algorithm>

namespace vortiq {

CIPAddressCtrl::CIPAddressCtrl(QWidget* parent) : QFrame(parent) {
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    setFocusPolicy(Qt::StrongFocus);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 0, 2, 0);
    layout->setSpacing(0);
    for (size_t i = 0; i < m_fields.size(); ++i) {
        if (i > 0) {
            auto* dot = new QLabel(QStringLiteral("."), this);
            dot->setBackgroundRole(QPalette::Base);
            layout->addWidget(dot);
        }
        auto* field = new QLineEdit(this);
        field->setFrame(false);
        field->setAlignment(Qt::AlignCenter);
        field->setMaxLength(3);
        // Only 0 to 255 can be typed; a digit that would go past 255 is refused.
        field->setValidator(new QRegularExpressionValidator(
            QRegularExpression(QStringLiteral("25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[0-9]{1,2}")),
            field));
        // The frame sees each key before the field does, so it can catch a typed dot.
        field->installEventFilter(this);
        connect(field, &QLineEdit::textEdited, this, [this, i](const QString& text) {
            // textEdited fires only for typing, so SetAddress never moves the focus; the last
            // field has no next one.
            if (text.size() == 3 && i + 1 < m_fields.size()) {
                m_fields[i + 1]->setFocus();
                m_fields[i + 1]->selectAll();
            }
        });
        layout->addWidget(field, 1);
        m_fields[i] = field;
    }
    // Focus given to the control, such as by Tab, lands in the first field.
    setFocusProxy(m_fields[0]);
}

void CIPAddressCtrl::SetAddress(uint32_t address) {
    for (size_t i = 0; i < m_fields.size(); ++i) {
        // Field 0 takes bits 24 to 31; for 0xC0A80114, field 3 gets 0x14, shown as 20.
        const uint32_t part = (address >> (24 - 8 * i)) & 0xFF;
        m_fields[i]->setText(QString::number(part));
    }
}

void CIPAddressCtrl::SetAddress(uint8_t first, uint8_t second, uint8_t third, uint8_t fourth) {
    SetAddress(static_cast<uint32_t>(first) << 24 | static_cast<uint32_t>(second) << 16 |
               static_cast<uint32_t>(third) << 8 | fourth);
}

int CIPAddressCtrl::GetAddress(uint32_t& address) const {
    address = 0;
    int filled = 0;
    for (size_t i = 0; i < m_fields.size(); ++i) {
        const QString text = m_fields[i]->text();
        if (text.isEmpty()) {
            continue;
        }
        ++filled;
        // Blank fields are skipped and leave their byte 0; a value over 255 set in code is clamped
        // to 255.
        const uint32_t part = std::min(text.toUInt(), 255u);
        address |= part << (24 - 8 * i);
    }
    return filled;
}

void CIPAddressCtrl::ClearAddress() {
    for (QLineEdit* field : m_fields) {
        field->clear();
    }
}

bool CIPAddressCtrl::IsBlank() const {
    uint32_t unused = 0;
    return GetAddress(unused) == 0;
}

bool CIPAddressCtrl::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The last field is left out, so a dot there goes on to the field, whose validator refuses
        // it.
        for (size_t i = 0; i + 1 < m_fields.size(); ++i) {
            if (watched == m_fields[i] && key->text() == QStringLiteral(".")) {
                if (!m_fields[i]->text().isEmpty()) {
                    m_fields[i + 1]->setFocus();
                    m_fields[i + 1]->selectAll();
                }
                // The dot is swallowed even in an empty field, where the focus stays put.
                return true;
            }
        }
    }
    return QFrame::eventFilter(watched, event);
}

} // namespace vortiq
