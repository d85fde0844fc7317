#pragma once

#include <QFrame>
#include <array>
#include <cstdint>

class QLineEdit;

namespace vortiq {

// An IPv4 address field: four number fields of 0 to 255 between dots, inside one edit
// frame. The address is a 32-bit value whose most significant byte is the first number
// (192.168.1.20 is 0xC0A80114). Typing a dot, or a third digit, moves to the next field.
class CIPAddressCtrl : public QFrame {
public:
    explicit CIPAddressCtrl(QWidget* parent = nullptr);

    void SetAddress(uint32_t address);
    void SetAddress(uint8_t first, uint8_t second, uint8_t third, uint8_t fourth);
    // Reads the address (blank fields read as 0) and returns how many fields are filled.
    int GetAddress(uint32_t& address) const;
    void ClearAddress();
    bool IsBlank() const;

    // The field at position 0 to 3, for keyboard tests.
    QLineEdit* Field(int index) const { return m_fields.at(static_cast<size_t>(index)); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::array<QLineEdit*, 4> m_fields{};
};

} // namespace vortiq
