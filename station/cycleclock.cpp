/*
 * Reads the station clock and starts, stops or queries the caller's timers; a null timer is
 * ignored and counts as inactive.
 */
#include "station/cycleclock.h"

#include "platform/stationclock.h"

#include <QTimer>

qint64 CycleClock::nowMs() const { return stationClock::nowMs(); }

void CycleClock::start(QTimer* timer, int ms)
{
    if (timer) timer->start(ms);
}

void CycleClock::stop(QTimer* timer)
{
    if (timer) timer->stop();
}

bool CycleClock::active(const QTimer* timer) const { return timer && timer->isActive(); }
