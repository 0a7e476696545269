#include "station/cycleclock.h"

#include <QDateTime>
#include <QTimer>

qint64 CycleClock::nowMs() const { return QDateTime::currentMSecsSinceEpoch(); }

void CycleClock::start(QTimer* timer, int ms)
{
    if (timer) timer->start(ms);
}

void CycleClock::stop(QTimer* timer)
{
    if (timer) timer->stop();
}

bool CycleClock::active(const QTimer* timer) const { return timer && timer->isActive(); }
