#pragma once
// The one clock of the statistics day, the temperature records and the live charts. Production
// reads the system clock; tests set their own, so the 08:00 day boundary, the archives and the
// chart windows are driven without waiting.
#include <QDateTime>

#include <functional>

// The current local date and time.
QDateTime statsNow();
// Replaces the clock; an empty function restores the system clock.
void setStatsClock(std::function<QDateTime()> clock);
