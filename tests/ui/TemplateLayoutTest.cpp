/*
 * Checks the program's dialog templates against the layouts written out here. For each case the
 * template found by id must match the title, font and dialog size, and each listed control's kind,
 * text and place; a CDialog built from it must put each control there in pixels. Further tests
 * check what the table does not cover, such as password echo, disabled and default buttons,
 * sorting, banner sizes, window flags and group boxes. The table lists only the controls it
 * checks, and a template can hold more, as the Aquavell checks show.
 */
#include "res/DialogTemplates.h"
#include "tests/support/QtApp.h"
#include "tests/ui/ExpectPlaced.h"
#include "ui/Dialog.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <gtest/gtest.h>

namespace vortiq {
namespace {

// The program's layouts as its drawings give them: control, kind, text and place in
// dialog units.
struct Placed {
    int id;
    ControlKind kind;
    const char* text;
    int x, y, cx, cy;
};

// One dialog to check: its id, its title, its size in dialog units and the controls to compare.
struct LayoutCase {
    const char* name;
    int dialog;
    const char* title;
    int cx, cy;
    std::vector<Placed> controls;
};

using K = ControlKind;

// Help lists no controls, so only its title, font and size are checked here.
const LayoutCase kLayouts[] = {
    {"Main",
     IDD_VORTIQ,
     "Vortiq",
     286,
     270,
     {{1001, K::Picture, "", 0, 0, 286, 149},
      {1011, K::Static, "System Name", 8, 157, 44, 12},
      {1002, K::Edit, "", 60, 157, 129, 12},
      {1012, K::Static, "Password ", 8, 174, 44, 12},
      {1003, K::Edit, "", 60, 173, 129, 12},
      {1000, K::CheckBox, "Remember Login Info", 8, 188, 84, 10},
      {1033, K::Static, "Local Systems", 7, 205, 46, 8},
      {1010, K::ListBox, "", 7, 217, 182, 37},
      {1014, K::PushButton, "Start Viewer", 194, 157, 87, 19},
      {1017, K::PushButton, "Options <<", 194, 180, 87, 19},
      {1020, K::PushButton, "Configure IP Info...", 194, 213, 87, 19},
      {1015, K::PushButton, "Start Configurator", 194, 235, 87, 19},
      {1022, K::Static, "Version", 118, 2, 158, 12}}},
    {"Status",
     IDD_CONNECT,
     "Connecting To Remote System...",
     261,
     107,
     {{1019, K::ListBox, "", 7, 4, 247, 80}, {1018, K::PushButton, "Cancel", 7, 88, 247, 14}}},
    {"ConfigureIp",
     IDD_CONFIGURE_IP,
     "Configure IP Information",
     186,
     133,
     {{1035, K::Static, "To specify DHCP, click Set DHCP instead.", 4, 18, 178, 8},
      {1021, K::IpAddress, "", 81, 32, 100, 15},
      {1022, K::IpAddress, "", 81, 52, 100, 15},
      {1023, K::IpAddress, "", 81, 72, 100, 15},
      {1024, K::IpAddress, "", 81, 92, 100, 15},
      {1026, K::PushButton, "Set DHCP", 4, 115, 50, 14},
      {2, K::PushButton, "Cancel", 75, 115, 50, 14},
      {1, K::PushButton, "OK", 132, 115, 50, 14}}},
    {"Aquavell",
     IDD_AQUAVELL,
     "Aquavell Connect",
     290,
     324,
     {{1001, K::Picture, "", 0, 0, 290, 179}, {1022, K::Static, "Version", 7, 306, 276, 12}}},
    {"Help", IDD_HELP, "System Name and Password", 326, 228, {}},
};

class TemplateLayoutTest : public testing::TestWithParam<LayoutCase> {
protected:
    void SetUp() override { test::EnsureApplication(); }
};

TEST_P(TemplateLayoutTest, ControlsStandWhereTheLayoutPutsThem) {
    const LayoutCase& layout = GetParam();
    // FindDialogTemplate gives null for an unknown id, so the assert stops the case before any
    // dereference.
    const DialogTemplate* found = FindDialogTemplate(layout.dialog);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->title, layout.title);
    EXPECT_EQ(found->fontName, "MS Shell Dlg");
    EXPECT_EQ(found->fontPoints, 8);

    CDialog dialog(*found);
    const DialogBaseUnits units = dialog.BaseUnits();
    EXPECT_EQ(dialog.windowTitle().toStdString(), layout.title);
    // The expected size goes through the same conversion with the dialog's own base units, so the
    // check holds for whichever font is found.
    EXPECT_EQ(dialog.size(), DialogUnitsToPixels(0, 0, layout.cx, layout.cy, units).size());
    for (const Placed& placed : layout.controls) {
        SCOPED_TRACE(placed.id);
        // The template must hold the control with the listed kind and text, and the dialog must
        // have created a widget for it.
        const DialogControl* control = found->Find(placed.id);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->kind, placed.kind);
        EXPECT_EQ(control->text, placed.text);
        ASSERT_NE(dialog.GetDlgItem(placed.id), nullptr);
        test::ExpectPlaced(dialog.GetDlgItemRect(placed.id),
                           DialogUnitsToPixels(placed.x, placed.y, placed.cx, placed.cy, units),
                           placed.kind);
        // Text is compared only for kinds other than picture, list and IP address; the skipped
        // kinds all have empty template text in this table.
        if (placed.kind != K::Picture && placed.kind != K::ListBox && placed.kind != K::IpAddress) {
            EXPECT_EQ(dialog.GetDlgItemText(placed.id), placed.text);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Dialogs, TemplateLayoutTest, testing::ValuesIn(kLayouts),
                         [](const testing::TestParamInfo<LayoutCase>& info) {
                             return info.param.name;
                         });

class ProgramTemplates : public testing::Test {
protected:
    void SetUp() override { test::EnsureApplication(); }
};

TEST_F(ProgramTemplates, MainWindowStylesMaskThePasswordAndDisableConfigureIp) {
    CDialog dialog(GetDialogTemplate(IDD_VORTIQ));
    // 1003 is the password edit and 1002 the system name edit, as in the Main layout above.
    EXPECT_EQ(dialog.GetEdit(1003)->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dialog.GetEdit(1002)->echoMode(), QLineEdit::Normal);
    // Configure IP starts disabled, and none of the main window's four buttons is the default.
    EXPECT_FALSE(dialog.GetButton(1020)->isEnabled());
    for (const int button : {1014, 1015, 1017, 1020}) {
        EXPECT_FALSE(dialog.GetButton(button)->isDefault()) << button;
    }
    // Sorting is exposed as the widget property vortiqSorted, which the status list leaves false.
    EXPECT_TRUE(dialog.GetListBox(1010)->property("vortiqSorted").toBool());
    const QLabel* banner = dialog.GetStatic(1001);
    ASSERT_NE(banner, nullptr);
    // The banner label shows a pixmap of the standard banner's 425 x 240 size.
    EXPECT_EQ(banner->pixmap().size(), QSize(425, 240));
}

TEST_F(ProgramTemplates, AquavellLayoutDiffersWhereItsDrawingSays) {
    const DialogTemplate& aquavell = GetDialogTemplate(IDD_AQUAVELL);
    CDialog dialog(aquavell);
    // Unlike Main, Start Aquavell is the default button, the Local Systems label 1033 is absent
    // and the banner is the larger one.
    EXPECT_EQ(dialog.GetDlgItemText(1014), "Start Aquavell");
    EXPECT_TRUE(dialog.GetButton(1014)->isDefault());
    EXPECT_EQ(dialog.GetDlgItemText(1015), "Configure Aquavell");
    EXPECT_EQ(dialog.GetDlgItem(1033), nullptr);
    EXPECT_EQ(dialog.GetStatic(1001)->pixmap().size(), QSize(432, 289));
    ASSERT_NE(aquavell.Find(1010), nullptr);
    EXPECT_EQ(aquavell.Find(1010)->cx, 156);
    EXPECT_EQ(aquavell.Find(1010)->cy, 37);
    ASSERT_NE(aquavell.Find(1027), nullptr);
    EXPECT_EQ(aquavell.Find(1027)->cx, 18);
    EXPECT_EQ(aquavell.Find(1027)->cy, 12);
    EXPECT_EQ(dialog.GetDlgItemText(1027), "");
    ASSERT_NE(aquavell.Find(1034), nullptr);
    EXPECT_EQ(aquavell.Find(1034)->text, "Static");
    EXPECT_EQ(aquavell.Find(1034)->cx, 119);
    EXPECT_EQ(aquavell.Find(1034)->cy, 8);
    // The version label has a framed look, so its shadow is not plain.
    EXPECT_NE(dialog.GetStatic(1022)->frameShadow(), QFrame::Plain);
}

TEST_F(ProgramTemplates, StatusWindowHasNoCloseBoxAndIsAToolWindow) {
    CDialog dialog(GetDialogTemplate(IDD_CONNECT));
    const Qt::WindowFlags flags = dialog.windowFlags();
    // The window type is Tool, and of the hints tested only the title hint is set, so there is no
    // close box or system menu.
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_FALSE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowSystemMenuHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
    EXPECT_FALSE(dialog.GetListBox(1019)->property("vortiqSorted").toBool());
}

TEST_F(ProgramTemplates, HelpDialogHasOkCancelAndBothGroups) {
    CDialog dialog(GetDialogTemplate(IDD_HELP));
    EXPECT_TRUE(dialog.GetButton(IDOK)->isDefault());
    EXPECT_NE(dialog.GetButton(IDCANCEL), nullptr);
    QStringList titles;
    // The group boxes have no ids, so they are found by type, and sorting the titles makes the
    // order from findChildren irrelevant.
    for (const QGroupBox* group : dialog.findChildren<QGroupBox*>()) {
        titles << group->title();
    }
    titles.sort();
    EXPECT_EQ(titles, (QStringList{"Password", "System Name"}));
    QString text;
    // All label texts are joined, so the checks pass whichever label holds each phrase.
    for (const QLabel* label : dialog.findChildren<QLabel*>()) {
        text += label->text();
    }
    EXPECT_TRUE(text.contains("Ostrelk: XX-XX-XX"));
    EXPECT_TRUE(text.contains("Configuration Page 1"));
}

TEST_F(ProgramTemplates, UnknownIdsHaveNoTemplate) {
    EXPECT_EQ(FindDialogTemplate(4242), nullptr);
    // For an unknown id GetDialogTemplate gives an empty template, not null.
    EXPECT_TRUE(GetDialogTemplate(4242).controls.empty());
}

} // namespace
} // namespace vortiq
