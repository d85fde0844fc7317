/*
 * Exercises CDialog built from a DialogTemplate. It covers finding controls by id through typed
 * getters, placing them from dialog units into pixels, the text, enable and show helpers, Enter
 * and Escape, closing, modal and modeless runs, timers, the event pump and the wait cursor.
 * ProbeDialog counts calls to its init, OK, cancel and timer hooks, and its swallow flags let a
 * test keep the base OnOK or OnCancel from ending the dialog. Tests that send keys or close the
 * window first call Create and show; DoModal tests end the run through timers that fire inside the
 * modal loop.
 */
#include "ui/Dialog.h"

#include "tests/support/QtApp.h"
#include "tests/support/TestClock.h"
#include "tests/ui/ExpectPlaced.h"
#include "ui/EventPump.h"
#include "ui/IPAddressCtrl.h"
#include "ui/WaitCursor.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

namespace vortiq {
namespace {

constexpr int kName = 10;
constexpr int kLabel = 11;
constexpr int kCheck = 12;
constexpr int kList = 13;
constexpr int kAddress = 14;
constexpr int kGo = 15;
constexpr int kPicture = 16;

// Go is the template's default button only when asked, which the key tests use to switch Enter
// between pressing Go and sending OK; the group box uses kNoControlId and so has no id to look up.
DialogTemplate ProbeTemplate(bool withDefaultButton) {
    using K = ControlKind;
    return {900,
            "Probe",
            200,
            120,
            "MS Shell Dlg",
            8,
            DialogStyle::kCaption | DialogStyle::kSystemMenu | DialogStyle::kModalFrame,
            {
                {kLabel, K::Static, "Name", 4, 4, 40, 8},
                {kName, K::Edit, "", 50, 4, 100, 12},
                {kCheck, K::CheckBox, "Remember", 4, 20, 80, 10},
                {kList, K::ListBox, "", 4, 34, 100, 40, ControlStyle::kBorder},
                {kAddress, K::IpAddress, "", 110, 34, 80, 14},
                {kPicture, K::Picture, "", 110, 52, 20, 20, ControlStyle::kSunken},
                {kNoControlId, K::GroupBox, "Group", 2, 78, 196, 20},
                {kGo, K::PushButton, "Go", 4, 100, 50, 14,
                 withDefaultButton ? ControlStyle::kDefaultButton : ControlStyle::kNone},
                {IDCANCEL, K::PushButton, "Cancel", 146, 100, 50, 14},
            }};
}

class ProbeDialog : public CDialog {
public:
    explicit ProbeDialog(bool withDefaultButton = false, QWidget* parent = nullptr)
        : CDialog(ProbeTemplate(withDefaultButton), parent) {
        // Counts clicks on Go, so the key tests can tell a pressed default button from an OK
        // command.
        MapClicked(kGo, [this] { ++m_nGo; });
    }

    int m_nInit = 0;
    int m_nOK = 0;
    int m_nCancel = 0;
    int m_nGo = 0;
    int m_nTimer = 0;
    int m_lastTimer = 0;
    // When set, OnOK or OnCancel still counts the call but skips the base handler, so the dialog
    // stays open.
    bool m_bSwallowOK = false;
    bool m_bSwallowCancel = false;

protected:
    bool OnInitDialog() override {
        ++m_nInit;
        return CDialog::OnInitDialog();
    }
    void OnOK() override {
        ++m_nOK;
        if (!m_bSwallowOK) {
            CDialog::OnOK();
        }
    }
    void OnCancel() override {
        ++m_nCancel;
        if (!m_bSwallowCancel) {
            CDialog::OnCancel();
        }
    }
    // Keeps the id of the latest tick; TwoTimersKeepTheirOwnIds uses m_lastTimer to tell which
    // timer fired.
    void OnTimer(int id) override {
        ++m_nTimer;
        m_lastTimer = id;
    }
};

class DialogTest : public testing::Test {
protected:
    // Tests build widgets, so an application object must exist first.
    void SetUp() override { test::EnsureApplication(); }
};

TEST_F(DialogTest, ControlsAreReachedByIdThroughTheirTypedHelpers) {
    ProbeDialog dialog;
    EXPECT_NE(dialog.GetEdit(kName), nullptr);
    EXPECT_NE(dialog.GetStatic(kLabel), nullptr);
    EXPECT_NE(dialog.GetCheckBox(kCheck), nullptr);
    EXPECT_NE(dialog.GetListBox(kList), nullptr);
    EXPECT_NE(dialog.GetIPAddress(kAddress), nullptr);
    EXPECT_NE(dialog.GetButton(kGo), nullptr);
    // The picture control is reached through GetStatic, the same getter used for a text label.
    EXPECT_NE(dialog.GetStatic(kPicture), nullptr);
    // Wrong kind or unknown id: nothing.
    EXPECT_EQ(dialog.GetButton(kName), nullptr);
    EXPECT_EQ(dialog.GetEdit(kList), nullptr);
    EXPECT_EQ(dialog.GetDlgItem(4242), nullptr);
    // A control created with kNoControlId, like the group box, cannot be looked up by id.
    EXPECT_EQ(dialog.GetDlgItem(kNoControlId), nullptr);
    // On an unknown id the enable and show helpers return false and the text getter gives an empty
    // string.
    EXPECT_FALSE(dialog.EnableDlgItem(4242, true));
    EXPECT_FALSE(dialog.ShowDlgItem(4242, true));
    EXPECT_EQ(dialog.GetDlgItemText(4242), "");
}

TEST_F(DialogTest, ControlsStandAtTheirTemplatePlacesInPixels) {
    ProbeDialog dialog;
    const DialogBaseUnits units = dialog.BaseUnits();
    // The dialog's pixel size comes from its 200 x 120 units through the same conversion as the
    // controls.
    EXPECT_EQ(dialog.size(), DialogUnitsToPixels(0, 0, 200, 120, units).size());
    for (const DialogControl& control : dialog.Template().controls) {
        // The unnamed group box has no id for GetDlgItemRect, so it is checked by type below.
        if (control.id == kNoControlId) {
            continue;
        }
        SCOPED_TRACE(control.id);
        test::ExpectPlaced(dialog.GetDlgItemRect(control.id),
                           DialogUnitsToPixels(control.x, control.y, control.cx, control.cy, units),
                           control.kind);
    }
    // The unnamed group box is there too, behind the others.
    const QList<QGroupBox*> groups = dialog.findChildren<QGroupBox*>();
    ASSERT_EQ(groups.size(), 1);
    EXPECT_EQ(groups.front()->geometry(), DialogUnitsToPixels(2, 78, 196, 20, units));
}

TEST_F(DialogTest, OneLineLabelsGrowToShowTheirTextAndLongerOnesWrapInPlace) {
    using K = ControlKind;
    const DialogTemplate labels{
        904,
        "Labels",
        200,
        100,
        "MS Shell Dlg",
        8,
        DialogStyle::kCaption,
        {
            {1, K::Static, "A label far wider than its place", 4, 4, 20, 8},
            {2, K::Static, "Several words that wrap onto more lines", 4, 20, 40, 40},
            {3, K::Static, "Fits", 4, 70, 60, 8},
        }};
    CDialog dialog(labels);
    // Label 1 is one line high (8 units) and 20 units is too narrow for its text, so it widens to
    // its size hint without wrapping; label 2 is 40 units high and wraps inside its placed
    // rectangle.
    const QRect placed1 = dialog.MapDialogRect(4, 4, 20, 8);
    QLabel* one = dialog.GetStatic(1);
    EXPECT_FALSE(one->wordWrap());
    EXPECT_EQ(one->width(), one->sizeHint().width());
    EXPECT_GT(one->width(), placed1.width());

    QLabel* several = dialog.GetStatic(2);
    EXPECT_TRUE(several->wordWrap());
    EXPECT_EQ(several->geometry(), dialog.MapDialogRect(4, 20, 40, 40));

    const QRect placed3 = dialog.MapDialogRect(4, 70, 60, 8);
    EXPECT_EQ(dialog.GetDlgItemRect(3), placed3);
    // The width follows each SetDlgItemText: a long text widens label 3, and a short one brings it
    // back to exactly its placed rectangle instead of keeping the wider size.
    dialog.SetDlgItemText(3, "Now a text too long for the sixty units it was given");
    EXPECT_GT(dialog.GetDlgItemRect(3).width(), placed3.width());
    dialog.SetDlgItemText(3, "Short");
    EXPECT_EQ(dialog.GetDlgItemRect(3), placed3);
}

TEST_F(DialogTest, ItemTextEnableAndShowActOnTheControl) {
    ProbeDialog dialog;
    dialog.SetDlgItemText(kName, "Pool");
    dialog.SetDlgItemText(kLabel, "System");
    dialog.SetDlgItemText(kGo, "Start");
    EXPECT_EQ(dialog.GetEdit(kName)->text(), "Pool");
    EXPECT_EQ(dialog.GetDlgItemText(kLabel), "System");
    EXPECT_EQ(dialog.GetDlgItemText(kGo), "Start");

    // Both helpers return true when the id names a control.
    EXPECT_TRUE(dialog.EnableDlgItem(kGo, false));
    EXPECT_FALSE(dialog.GetButton(kGo)->isEnabled());
    EXPECT_TRUE(dialog.ShowDlgItem(kList, false));
    EXPECT_TRUE(dialog.GetListBox(kList)->isHidden());

    dialog.CheckDlgButton(kCheck, true);
    EXPECT_TRUE(dialog.IsDlgButtonChecked(kCheck));
}

TEST_F(DialogTest, TemplateStylesCreateControlsDisabledHiddenOrMasked) {
    using K = ControlKind;
    const DialogTemplate styled{
        901,
        "Styled",
        100,
        60,
        "MS Shell Dlg",
        8,
        DialogStyle::kCaption,
        {
            {1, K::Edit, "", 0, 0, 50, 12, ControlStyle::kPassword},
            {2, K::PushButton, "Off", 0, 14, 50, 14, ControlStyle::kDisabled},
            {3, K::Static, "Gone", 0, 30, 50, 8, ControlStyle::kHidden},
        }};
    CDialog dialog(styled);
    // Template styles map onto the widgets: kPassword masks the echo, kDisabled disables the
    // button and kHidden hides the label.
    EXPECT_EQ(dialog.GetEdit(1)->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(dialog.GetButton(2)->isEnabled());
    EXPECT_TRUE(dialog.GetStatic(3)->isHidden());
    EXPECT_EQ(dialog.windowTitle(), "Styled");
}

// One key case: the dialog setup and the key, then the expected Go, OK and Cancel counts, whether
// the dialog stays visible, and the result, which is checked only once the dialog has closed.
struct KeyCase {
    const char* name;
    bool withDefaultButton;
    bool swallowOK;
    int key;
    // What the key led to.
    int go;
    int ok;
    int cancel;
    bool stillOpen;
    int result;
};

class DialogKeyTest : public DialogTest, public testing::WithParamInterface<KeyCase> {};

TEST_P(DialogKeyTest, EnterAndEscapeBecomeTheDialogsCommands) {
    const KeyCase& c = GetParam();
    ProbeDialog dialog(c.withDefaultButton);
    dialog.m_bSwallowOK = c.swallowOK;
    // Create and show make the dialog live before the key is sent to the focused name edit.
    dialog.Create();
    dialog.show();
    dialog.GetEdit(kName)->setFocus();
    QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier);
    QApplication::sendEvent(dialog.GetEdit(kName), &press);

    EXPECT_EQ(dialog.m_nGo, c.go);
    EXPECT_EQ(dialog.m_nOK, c.ok);
    EXPECT_EQ(dialog.m_nCancel, c.cancel);
    EXPECT_EQ(dialog.isVisible(), c.stillOpen);
    if (!c.stillOpen) {
        EXPECT_EQ(dialog.result(), c.result);
    }
}

// With a default Go button, Return clicks Go and leaves the dialog open; without one, Return or
// keypad Enter calls OnOK and closes with IDOK; with OnOK swallowed the call is counted and the
// dialog stays; Escape calls OnCancel and closes with IDCANCEL even when a default button exists.
INSTANTIATE_TEST_SUITE_P(
    Keys, DialogKeyTest,
    testing::Values(
        KeyCase{"EnterPressesTheDefaultButton", true, false, Qt::Key_Return, 1, 0, 0, true, 0},
        KeyCase{"EnterWithoutDefaultButtonSendsOK", false, false, Qt::Key_Return, 0, 1, 0, false,
                IDOK},
        KeyCase{"KeypadEnterActsLikeReturn", false, false, Qt::Key_Enter, 0, 1, 0, false, IDOK},
        KeyCase{"AnOKHandlerThatDoesNothingMakesEnterDoNothing", false, true, Qt::Key_Return, 0, 1,
                0, true, 0},
        KeyCase{"EscapeSendsCancel", true, false, Qt::Key_Escape, 0, 0, 1, false, IDCANCEL}),
    [](const testing::TestParamInfo<KeyCase>& info) { return info.param.name; });

TEST_F(DialogTest, EnterPressesTheFocusedButtonRatherThanTheDefaultOne) {
    ProbeDialog dialog(true);
    dialog.m_bSwallowCancel = true;
    dialog.Create();
    dialog.show();
    // With focus on Cancel, Return presses Cancel instead of the default Go; the cancel handler is
    // swallowed so the dialog stays open for the checks.
    dialog.GetButton(IDCANCEL)->setFocus();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(dialog.GetButton(IDCANCEL), &press);
    EXPECT_EQ(dialog.m_nCancel, 1);
    EXPECT_EQ(dialog.m_nGo, 0);
}

TEST_F(DialogTest, TheCloseBoxSendsCancelAndADialogMayRefuseToClose) {
    ProbeDialog dialog;
    dialog.m_bSwallowCancel = true;
    dialog.Create();
    dialog.show();
    // close() goes through OnCancel, and with the base handler skipped the close is refused and
    // returns false.
    EXPECT_FALSE(dialog.close());
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.m_nCancel, 1);

    dialog.m_bSwallowCancel = false;
    EXPECT_TRUE(dialog.close());
    EXPECT_EQ(dialog.result(), IDCANCEL);
}

TEST_F(DialogTest, DoModalInitialisesEachRunAndReturnsTheButtonThatEndedIt) {
    ProbeDialog dialog;
    // The zero-delay timer fires once DoModal's loop is running and ends the run with the clicked
    // button's id.
    QTimer::singleShot(0, &dialog, [&dialog] { dialog.GetButton(IDCANCEL)->click(); });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(dialog.m_nInit, 1);
    EXPECT_FALSE(dialog.isVisible());

    // The second run calls OnInitDialog again, bringing the count to 2, and OnCommand(IDOK) ends
    // it like an OK button.
    QTimer::singleShot(0, &dialog, [&dialog] { dialog.OnCommand(IDOK); });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.m_nInit, 2);
}

TEST_F(DialogTest, DoModalGoesOnWhileTheDialogIsHiddenAndEndsAtEndDialog) {
    ProbeDialog dialog;
    bool ranHidden = false;
    // Hiding the dialog does not end DoModal; only the EndDialog fired at 50 ms does, and the
    // value passed to it is what DoModal returns.
    QTimer::singleShot(0, &dialog, [&dialog] { dialog.hide(); });
    QTimer::singleShot(50, &dialog, [&dialog, &ranHidden] {
        ranHidden = !dialog.isVisible();
        dialog.show();
        dialog.EndDialog(7);
    });
    EXPECT_EQ(dialog.DoModal(), 7);
    EXPECT_TRUE(ranHidden);
}

TEST_F(DialogTest, EndDialogResultIsWhatDoModalReturns) {
    ProbeDialog dialog;
    // Zero is passed through as the result like any other value.
    QTimer::singleShot(0, &dialog, [&dialog] { dialog.EndDialog(0); });
    EXPECT_EQ(dialog.DoModal(), 0);
}

TEST_F(DialogTest, ModelessCreateParentsTheDialogAndLeavesItHiddenUnlessTheTemplateShowsIt) {
    QWidget owner;
    ProbeDialog dialog;
    // Create with an owner makes it the parent; the dialog stays non-modal and hidden because the
    // template does not show it, and OnInitDialog still runs once.
    EXPECT_TRUE(dialog.Create(&owner));
    EXPECT_EQ(dialog.parentWidget(), &owner);
    EXPECT_FALSE(dialog.isModal());
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.m_nInit, 1);
    EXPECT_TRUE(dialog.windowFlags().testFlag(Qt::Dialog));
}

TEST_F(DialogTest, TimerFiresWithItsIdUntilKilled) {
    ProbeDialog dialog;
    // SetTimer returns the id it was given, and a 5 ms period lets PollUntil see two ticks.
    EXPECT_EQ(dialog.SetTimer(7, 5), 7);
    EXPECT_TRUE(test::PollUntil([&] {
        PumpMessage();
        return dialog.m_nTimer >= 2;
    }));
    EXPECT_EQ(dialog.m_lastTimer, 7);
    EXPECT_TRUE(dialog.KillTimer(7));
    // A second KillTimer on the same id fails because the timer is already gone.
    EXPECT_FALSE(dialog.KillTimer(7));
    EXPECT_EQ(dialog.SetTimer(0, 5), 0);
}

TEST_F(DialogTest, TwoTimersKeepTheirOwnIds) {
    ProbeDialog dialog;
    // Timer 1's period is far longer than the wait, so the first tick seen must come from timer 2.
    dialog.SetTimer(1, 1000000);
    dialog.SetTimer(2, 5);
    EXPECT_TRUE(test::PollUntil([&] {
        PumpMessage();
        return dialog.m_nTimer >= 1;
    }));
    EXPECT_EQ(dialog.m_lastTimer, 2);
}

TEST_F(DialogTest, PumpingForAWhileHandlesEventsThatArriveMeanwhile) {
    bool handled = false;
    QTimer::singleShot(0, [&handled] { handled = true; });
    // PumpMessagesFor keeps dispatching events for the given span, so the zero-delay timer queued
    // before it gets handled.
    PumpMessagesFor(20);
    EXPECT_TRUE(handled);
}

TEST_F(DialogTest, WaitCursorShowsWhileHeldAndAnUnmatchedEndLeavesOtherCursorsAlone) {
    // A cross cursor is set first so the test can see that CWaitCursor and EndWaitCursor restore
    // only what they pushed.
    QGuiApplication::setOverrideCursor(QCursor(Qt::CrossCursor));
    {
        CWaitCursor wait;
        ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    }
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::CrossCursor);
    // The second EndWaitCursor has no matching Begin and must leave the cross cursor in place;
    // only the explicit restore below removes it.
    BeginWaitCursor();
    EndWaitCursor();
    EndWaitCursor();
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::CrossCursor);
    QGuiApplication::restoreOverrideCursor();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

} // namespace
} // namespace vortiq
