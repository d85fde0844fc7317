/*
 * Tests CIPAddressCtrl's four number fields: how a 32-bit address splits across them with the
 * first field as the top byte, how blank fields are counted and read, and that typing cannot push
 * a field above 255.
 */
#include "ui/IPAddressCtrl.h"

#include "tests/support/QtApp.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <gtest/gtest.h>

namespace vortiq {
namespace {

class IPAddressCtrlTest : public testing::Test, protected test::WithApplication {
protected:
    CIPAddressCtrl m_control;
};

TEST_F(IPAddressCtrlTest, TheFirstNumberIsTheMostSignificantByte) {
    // 0xC0A80114 splits byte by byte, top first: 0xC0 = 192, 0xA8 = 168, 0x01 = 1, 0x14 = 20.
    m_control.SetAddress(0xC0A80114);
    EXPECT_EQ(m_control.Field(0)->text(), "192");
    EXPECT_EQ(m_control.Field(1)->text(), "168");
    EXPECT_EQ(m_control.Field(2)->text(), "1");
    EXPECT_EQ(m_control.Field(3)->text(), "20");
    uint32_t address = 0;
    EXPECT_EQ(m_control.GetAddress(address), 4);
    EXPECT_EQ(address, 0xC0A80114u);
}

TEST_F(IPAddressCtrlTest, BlankFieldsReadAsZeroAndAreNotCounted) {
    m_control.SetAddress(255, 255, 255, 0);
    m_control.ClearAddress();
    EXPECT_TRUE(m_control.IsBlank());
    uint32_t address = 1;
    // With every field blank the count is 0 and the address reads as 0, overwriting the 1.
    EXPECT_EQ(m_control.GetAddress(address), 0);
    EXPECT_EQ(address, 0u);

    m_control.Field(0)->setText("10");
    m_control.Field(3)->setText("9");
    // Only fields 0 and 3 have text, so 2 fields are counted and the blank middle bytes read as 0.
    EXPECT_EQ(m_control.GetAddress(address), 2);
    EXPECT_EQ(address, 0x0A000009u);
    EXPECT_FALSE(m_control.IsBlank());
}

TEST_F(IPAddressCtrlTest, FieldsRefuseNumbersAbove255) {
    QLineEdit* field = m_control.Field(1);
    field->setFocus();
    // Typing 3, 0, 0 would make 300; the third key is refused, leaving 30.
    for (const char digit : {'3', '0', '0'}) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_0 + (digit - '0'), Qt::NoModifier,
                        QString(QChar(digit)));
        QApplication::sendEvent(field, &press);
    }
    EXPECT_EQ(field->text(), "30");
}

} // namespace
} // namespace vortiq
