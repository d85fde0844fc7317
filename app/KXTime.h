#pragma once

#include <cstdint>

namespace vortiq {

// The operating system's local date and time record.
struct KXSystemTime {
    uint16_t wYear = 0;
    uint16_t wMonth = 0;     // 1 to 12
    uint16_t wDayOfWeek = 0; // 0 Sunday to 6 Saturday
    uint16_t wDay = 0;       // 1 to 31
    uint16_t wHour = 0;      // 0 to 23
    uint16_t wMinute = 0;
    uint16_t wSecond = 0;
    uint16_t wMilliseconds = 0;
};

// A local date and time, taken when constructed or by SetNow.
class CKXTime {
public:
    CKXTime() { SetNow(); }
    virtual ~CKXTime() = default;

    void SetNow();

    int32_t GetYear() const { return m_time.wYear; }
    int32_t GetMonth() const { return m_time.wMonth; }
    int32_t GetDay() const { return m_time.wDay; }
    int32_t GetHour() const { return m_time.wHour; }
    int32_t GetMinute() const { return m_time.wMinute; }

    // Tests fix the clock: while a source is set, SetNow takes its record instead of the
    // system's. Passing nullptr restores the system clock.
    using LocalTimeSource = KXSystemTime (*)();
    static void SetLocalTimeSource(LocalTimeSource source);

private:
    KXSystemTime m_time;
};

} // namespace vortiq
