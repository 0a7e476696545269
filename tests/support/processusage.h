#pragma once
// What this process holds right now, from the kernel's own counts, and how late a thread's timers
// fire: tests that flood the station with peers' traffic check that memory and descriptors stay
// where they were and that the thread under load keeps its time. Header only.
#include "tests/support/eventwait.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QTimer>

#include <functional>

// Resident memory in bytes (VmRSS), -1 when it cannot be read.
inline qint64 residentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

// Descriptors open in this process.
inline int openDescriptors()
{
    return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size();
}

// How late a 20 ms timer of the thread that makes this fires, at worst, while it lives (and that
// thread runs its events), on a LoadClock: a busy machine may keep any thread from a core for a
// while, a thread held by the code under test is held on a quiet machine too. Each tick may also
// sample something else.
class TimerLateness {
public:
    explicit TimerLateness(std::function<void()> alsoEachTick = {}) : also_(std::move(alsoEachTick))
    {
        QObject::connect(&tick_, &QTimer::timeout, [this] {
            const qint64 now = clock_.elapsed();
            worst_ = qMax(worst_, now - last_ - 20);
            last_ = now;
            if (also_) also_();
        });
        tick_.start(20);
    }
    qint64 worstMs() const { return worst_; }
    void stop() { tick_.stop(); }

private:
    std::function<void()> also_;
    LoadClock clock_;
    QTimer tick_;
    qint64 last_ = 0;
    qint64 worst_ = 0;
};
