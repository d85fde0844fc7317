/*
 * Reads the local date and time, either from a source function that tests install or from the
 * system clock converted to local time; the constructor and SetNow both take this one path.
 */
#include "app/KXTime.h"

#include <ctime>

namespace vortiq {
namespace {

// This is shared by every CKXTime; while it is null, SetNow reads the real clock.
CKXTime::LocalTimeSource g_timeSource = nullptr;

KXSystemTime SystemLocalTime() {
    KXSystemTime record;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    // If the conversion fails, the record comes back all zero, so every getter returns 0.
    if (!::localtime_r(&now.tv_sec, &local)) {
        return record;
    }
    // tm counts years from 1900 and months from 0, hence the offsets.
    record.wYear = static_cast<uint16_t>(local.tm_year + 1900);
    record.wMonth = static_cast<uint16_t>(local.tm_mon + 1);
    record.wDayOfWeek = static_cast<uint16_t>(local.tm_wday);
    record.wDay = static_cast<uint16_t>(local.tm_mday);
    record.wHour = static_cast<uint16_t>(local.tm_hour);
    record.wMinute = static_cast<uint16_t>(local.tm_min);
    // A leap second reads as the last ordinary one.
    record.wSecond = static_cast<uint16_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
    // Nanoseconds become whole milliseconds, truncated: 999999999 gives 999.
    record.wMilliseconds = static_cast<uint16_t>(now.tv_nsec / 1000000);
    return record;
}

} // namespace

void CKXTime::SetLocalTimeSource(LocalTimeSource source) {
    g_timeSource = source;
}

void CKXTime::SetNow() {
    m_time = g_timeSource ? g_timeSource() : SystemLocalTime();
}

} // namespace vortiq
