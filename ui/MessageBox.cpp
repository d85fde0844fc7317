/*
 * Shows the program's modal message boxes from a type word: its low four bits pick the buttons and
 * the next four bits pick the icon. Each request goes first to the installed hook, which answers
 * in the user's place, and a QMessageBox is built and run only when no hook is set. ButtonsOf
 * pairs each Qt button with the id it returns. Its first entry is both the shown box's default
 * button and DefaultAnswer, so the two agree.
 */
#include "ui/MessageBox.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <utility>
#include <vector>

namespace vortiq {
namespace {

MessageBoxHook& Hook() {
    // Function-local static, built on first use and shared by SetMessageBoxHook and MessageBox.
    static MessageBoxHook hook;
    return hook;
}

struct ButtonAnswer {
    QMessageBox::StandardButton button;
    int answer;
};

std::vector<ButtonAnswer> ButtonsOf(unsigned type) {
    // For example, type 0x24 gives 0x24 & 0xF = 4, so Yes and No; unlisted codes 0x6 to 0xF fall
    // to a lone OK. Every case yields at least one entry, so the front() calls in this file never
    // see an empty vector.
    switch (type & 0xF) {
    case MB_OKCANCEL:
        return {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_ABORTRETRYIGNORE:
        return {{QMessageBox::Abort, IDABORT},
                {QMessageBox::Retry, IDRETRY},
                {QMessageBox::Ignore, IDIGNORE}};
    case MB_YESNOCANCEL:
        return {
            {QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_YESNO:
        return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
    case MB_RETRYCANCEL:
        return {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
    default:
        return {{QMessageBox::Ok, IDOK}};
    }
}

QMessageBox::Icon IconOf(unsigned type) {
    // Type 0x24 gives 0x20, so Question; both switches ignore bits above 0xFF.
    switch (type & 0xF0) {
    case MB_ICONERROR:
        return QMessageBox::Critical;
    case MB_ICONQUESTION:
        return QMessageBox::Question;
    case MB_ICONWARNING:
        return QMessageBox::Warning;
    case MB_ICONINFORMATION:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

} // namespace

MessageBoxHook SetMessageBoxHook(MessageBoxHook hook) {
    return std::exchange(Hook(), std::move(hook));
}

int DefaultAnswer(unsigned type) {
    return ButtonsOf(type).front().answer;
}

int MessageBox(QWidget* parent, const std::string& text, const std::string& caption,
               unsigned type) {
    MessageBoxRequest request{text, caption, type};
    // Filled in before the hook is asked, so a hook sees the same caption a shown box would.
    if (request.caption.empty()) {
        request.caption = QGuiApplication::applicationDisplayName().toStdString();
    }
    if (Hook()) {
        return Hook()(request);
    }

    QMessageBox box(parent);
    box.setTextFormat(Qt::PlainText);
    box.setText(QString::fromLocal8Bit(request.text.c_str()));
    box.setWindowTitle(QString::fromLocal8Bit(request.caption.c_str()));
    box.setIcon(IconOf(type));
    const std::vector<ButtonAnswer> buttons = ButtonsOf(type);
    QMessageBox::StandardButtons all;
    for (const ButtonAnswer& entry : buttons) {
        all |= entry.button;
    }
    box.setStandardButtons(all);
    box.setDefaultButton(buttons.front().button);
    // exec returns the pressed StandardButton's value, which is matched against the table below.
    const int pressed = box.exec();
    for (const ButtonAnswer& entry : buttons) {
        if (entry.button == pressed) {
            return entry.answer;
        }
    }
    // Closed without a button (Escape or the close box): a box with a Cancel button
    // answers Cancel; one without answers as its only or first button.
    for (const ButtonAnswer& entry : buttons) {
        if (entry.answer == IDCANCEL) {
            return IDCANCEL;
        }
    }
    return buttons.front().answer;
}

} // namespace vortiq
