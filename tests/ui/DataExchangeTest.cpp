/*
 * Checks that a dialog's DoDataExchange moves values both ways between member fields and the
 * template's controls. UpdateData(false) writes the fields into the edit, check box, list box and
 * IP address controls, and UpdateData(true) reads them back. Before each test the fixture runs one
 * UpdateData(false) so that DDX_Control attaches m_listSystems to the list widget, and only then
 * adds two items. One exchange names an id the template lacks, and the tests show that its field
 * is left alone.
 */
#include "ui/DataExchange.h"

#include "tests/support/QtApp.h"
#include "ui/Dialog.h"
#include "ui/IPAddressCtrl.h"
#include "ui/ListBox.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <gtest/gtest.h>

namespace vortiq {
namespace {

constexpr int kName = 1;
constexpr int kRemember = 2;
constexpr int kSystems = 3;
constexpr int kAddress = 4;
// No control in BoundTemplate carries this id, so the exchange bound to it has nothing to read or
// write.
constexpr int kMissing = 99;

DialogTemplate BoundTemplate() {
    using K = ControlKind;
    return {902,
            "Bound",
            160,
            100,
            "MS Shell Dlg",
            8,
            DialogStyle::kCaption,
            {
                {kName, K::Edit, "", 4, 4, 100, 12},
                {kRemember, K::CheckBox, "Remember", 4, 20, 80, 10},
                {kSystems, K::ListBox, "", 4, 34, 100, 40, ControlStyle::kSorted},
                {kAddress, K::IpAddress, "", 4, 78, 100, 14},
            }};
}

// Fields bound to every kind of exchange, and one to a control the dialog lacks.
class BoundDialog : public CDialog {
public:
    BoundDialog() : CDialog(BoundTemplate()) {
        // Counts each edit-change notification for the name field; the change-handler test
        // compares this count across exchanges.
        MapEditChange(kName, [this] { ++m_nNameChanges; });
    }

    std::string m_strName;
    int32_t m_bRemember = 0;
    int m_nSystem = -1;
    uint32_t m_address = 0;
    std::string m_strMissing = "untouched";
    // Gets its widget through DDX_Control on the first UpdateData; until then it is unattached,
    // and ListBoxTest shows that an unattached list does nothing.
    CListBox m_listSystems;
    int m_nNameChanges = 0;

protected:
    // Runs on every UpdateData, and each DDX call moves its value in the direction dx carries.
    void DoDataExchange(CDataExchange& dx) override {
        DDX_Text(dx, kName, m_strName);
        DDX_Check(dx, kRemember, m_bRemember);
        DDX_Control(dx, kSystems, m_listSystems);
        DDX_LBIndex(dx, kSystems, m_nSystem);
        DDX_IPAddress(dx, kAddress, m_address);
        DDX_Text(dx, kMissing, m_strMissing);
    }
};

class DataExchangeTest : public testing::Test, protected test::WithApplication {
protected:
    void SetUp() override {
        m_dialog.UpdateData(false); // binds the list control
        // The list is sorted, so Spa, added first, ends at index 1 once Pool goes in at 0.
        m_dialog.m_listSystems.AddString("Spa");
        m_dialog.m_listSystems.AddString("Pool");
    }
    BoundDialog m_dialog;
};

TEST_F(DataExchangeTest, FieldsGoIntoTheControls) {
    m_dialog.m_strName = "Pool";
    m_dialog.m_bRemember = 1;
    m_dialog.m_nSystem = 1;
    m_dialog.m_address = 0xC0A80114;
    EXPECT_TRUE(m_dialog.UpdateData(false));

    EXPECT_EQ(m_dialog.GetEdit(kName)->text(), "Pool");
    EXPECT_TRUE(m_dialog.GetCheckBox(kRemember)->isChecked());
    EXPECT_EQ(m_dialog.m_listSystems.GetCurSel(), 1);
    EXPECT_EQ(m_dialog.m_listSystems.GetText(1), "Spa");
    uint32_t address = 0;
    // GetAddress returns how many of the four fields hold a number; 4 means none was blank.
    EXPECT_EQ(m_dialog.GetIPAddress(kAddress)->GetAddress(address), 4);
    EXPECT_EQ(address, 0xC0A80114u);
}

TEST_F(DataExchangeTest, ControlsGoIntoTheFields) {
    m_dialog.GetEdit(kName)->setText("Ostrelk: 12-34-56");
    m_dialog.GetCheckBox(kRemember)->setChecked(true);
    m_dialog.m_listSystems.SetCurSel(0);
    // The four fields 10, 0, 0, 7 pack with the first field as the top byte, giving 0x0A000007
    // below.
    m_dialog.GetIPAddress(kAddress)->SetAddress(10, 0, 0, 7);
    EXPECT_TRUE(m_dialog.UpdateData(true));

    EXPECT_EQ(m_dialog.m_strName, "Ostrelk: 12-34-56");
    EXPECT_EQ(m_dialog.m_bRemember, 1);
    EXPECT_EQ(m_dialog.m_nSystem, 0);
    EXPECT_EQ(m_dialog.m_address, 0x0A000007u);
    // kMissing matches no control, so reading leaves the field as it was constructed.
    EXPECT_EQ(m_dialog.m_strMissing, "untouched");
}

TEST_F(DataExchangeTest, NoSelectionAndABlankAddressReadAsMinusOneAndZero) {
    // Nothing is selected after the fixture and the address fields are blank, so reading replaces
    // these non-default values with -1 and 0.
    m_dialog.m_nSystem = 5;
    m_dialog.m_address = 1;
    m_dialog.UpdateData(true);
    EXPECT_EQ(m_dialog.m_nSystem, -1);
    EXPECT_EQ(m_dialog.m_address, 0u);
}

TEST_F(DataExchangeTest, WritingBackAnUnchangedTextDoesNotRaiseTheChangeHandler) {
    // The first write changes the edit from empty to Pool and raises the handler once; reading and
    // then writing the same Pool back leaves the text equal, so no second notification comes.
    m_dialog.m_strName = "Pool";
    m_dialog.UpdateData(false);
    EXPECT_EQ(m_dialog.m_nNameChanges, 1);
    m_dialog.UpdateData(true);
    m_dialog.UpdateData(false);
    EXPECT_EQ(m_dialog.m_nNameChanges, 1);
}

TEST_F(DataExchangeTest, EightBitTextsSurviveTheRoundTrip) {
    // Bytes above 0x7F check that the text keeps every byte on its way through the control and
    // back.
    m_dialog.m_strName = "Caf\xC3\xA9 Pool";
    m_dialog.UpdateData(false);
    m_dialog.m_strName.clear();
    m_dialog.UpdateData(true);
    EXPECT_EQ(m_dialog.m_strName, "Caf\xC3\xA9 Pool");
}

} // namespace
} // namespace vortiq
