#pragma once
// The clock and timers the main window gives its detection cycle: the system clock and the
// window's own QTimers. A test puts a fake clock in their place and fires the same timers' slots in
// time order (MoJuWizard::fireTimer), through the real window and its real cycle host.
#include <QtGlobal>

class QTimer;

class CycleClock {
public:
    virtual ~CycleClock() = default;
    // The station's clock (platform/stationclock.h): camera frames carry their capture time on it.
    virtual qint64 nowMs() const;
    virtual void start(QTimer* timer, int ms);
    virtual void stop(QTimer* timer);
    virtual bool active(const QTimer* timer) const;
};
