#pragma once
// The one clock of the statistics day, the operation record's day, the temperature records and the
// live charts. Production reads the system clock; tests set their own, so the 08:00 day boundary,
// the archives and the chart windows are driven without waiting. A whole station under test (the
// soak) runs it ahead of the system clock by the seconds written in the file that
// MOLDEYE_CLOCK_OFFSET_FILE names (read again whenever the file changes), to cross 08:00 and
// midnight when it chooses; nothing else of the station follows.
#include <QDateTime>

#include <functional>

// The current local date and time.
QDateTime statsNow();
// Replaces the clock; an empty function restores the system clock.
void setStatsClock(std::function<QDateTime()> clock);
