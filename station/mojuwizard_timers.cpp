// Main window, section 5: every timer the constructor makes, from one table. Each timer is a child
// of the window, named after its slot; only the run tick is single-shot.
#include "station/mojuwizard.h"

#include <QTimer>

namespace {

struct TimerRow {
    const char* slot;
    void (MoJuWizard::*run)();
    int intervalMs;    // 0: set when it is started
    bool startsAtOnce; // started by the constructor as soon as the image writer runs
};

const TimerRow kTimerTable[] = {
    {"TSClibrate", &MoJuWizard::TSClibrate, 0, false},
    {"TimerLogout", &MoJuWizard::TimerLogout, 0, false},
    {"TimerLCD", &MoJuWizard::SlotScreenOff, 0, false},
    {"Run", &MoJuWizard::Run, 5, false},
    {"InCheck", &MoJuWizard::InCheck, 0, false},
    {"SlotDrawHint", &MoJuWizard::SlotDrawHint, 0, false},
    {"TimerTempe", &MoJuWizard::TimerTempe, 600000, true},
    {"TimerTempe1", &MoJuWizard::TimerTempe1, 10000, true},
    {"TimerShow", &MoJuWizard::TimerShow, 0, false},
    {"OutTimerOutNG", &MoJuWizard::OutTimerOutNG, 0, false},
    {"OutTimerNotAllowClose", &MoJuWizard::OutTimerNotAllowClose, 0, false},
    {"OutTimerReserveOutput", &MoJuWizard::OutTimerReserveOutput, 0, false},
    {"OutTimerNotAllowThimble", &MoJuWizard::OutTimerNotAllowThimble, 0, false},
    {"CheckTemp", &MoJuWizard::CheckTemp, 5000, true},
    {"SlotResetAlarm", &MoJuWizard::SlotResetAlarm, 0, false},
    {"SlotCheckDate", &MoJuWizard::SlotCheckDate, 60000, false},
    {"SlotFPS", &MoJuWizard::SlotFPS, 1000, false},
    {"SlotTimerDelayOutput3", &MoJuWizard::SlotTimerDelayOutput3, 0, false},
    {"MTimerScale", &MoJuWizard::MTimerScale, 0, false},
};

}  // namespace

void MoJuWizard::makeTimers()
{
    auto add = [this](const QString& name, int intervalMs) {
        auto* t = new QTimer(this);
        t->setObjectName(name);
        if (intervalMs > 0) t->setInterval(intervalMs);
        return t;
    };
    for (const TimerRow& row : kTimerTable) {
        QTimer* t = add(QString::fromLatin1(row.slot), row.intervalMs);
        connect(t, &QTimer::timeout, this, row.run);
        timers_.push_back({row.slot, t});
    }
    for (int i = 0; i < 8; ++i) {
        debounceTimers[i] = add(QStringLiteral("debounce%1").arg(i), 0);
        passTimers[i] = add(QStringLiteral("TimerUp%1").arg(i), 0);
        // A coarse timer may fire a step up to 5 % early or late; the delay's end is to the ms.
        passTimers[i]->setTimerType(Qt::PreciseTimer);
        connect(passTimers[i], &QTimer::timeout, this, [this, i] { TimerUp(i); });
        // The one connection of each debounce timer: its expiry latches the input's level then.
        connect(debounceTimers[i], &QTimer::timeout, this, [this, i] { TimerCheckInput(i); });
    }
    runTimer = timer("Run");
    runTimer->setSingleShot(true);
    logoutTimer = timer("TimerLogout");
    screenOffTimer = timer("TimerLCD");
}

void MoJuWizard::startTableTimers()
{
    for (const TimerRow& row : kTimerTable)
        if (row.startsAtOnce) timer(row.slot)->start();
}

QTimer* MoJuWizard::timer(const char* slotName) const
{
    for (const TimerSlot& t : timers_)
        if (qstrcmp(t.name, slotName) == 0) return t.timer;
    return findChild<QTimer*>(QString::fromLatin1(slotName), Qt::FindDirectChildrenOnly);
}

void MoJuWizard::fireTimer(QTimer* t)
{
    if (!t) return;
    for (int i = 0; i < 8; ++i) {
        if (t == passTimers[i]) return TimerUp(i);
        if (t == debounceTimers[i]) return TimerCheckInput(i);
    }
    for (const TimerRow& row : kTimerTable)
        if (timer(row.slot) == t) return (this->*row.run)();
}
