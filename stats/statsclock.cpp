/*
 * Supplies the statistics time. A function set through setStatsClock() is used as it is, with no
 * offset added. Without one, the system clock is moved by the seconds last read from a file.
 */
#include "stats/statsclock.h"

#include "platform/overrides.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>

#include <sys/stat.h>

namespace {
std::function<QDateTime()>& clockFunction()
{
    static std::function<QDateTime()> clock;
    return clock;
}

// Seconds the day clock runs ahead of the system clock: the number in the file that
// MOLDEYE_CLOCK_OFFSET_FILE names, read again whenever the file changes; 0 without one.
qint64 clockOffsetSeconds()
{
    static const QByteArray path = QFile::encodeName(overrides::value("MOLDEYE_CLOCK_OFFSET_FILE", QString()));
    if (path.isEmpty()) return 0;
    static QMutex mutex;
    static struct timespec seen {};
    static qint64 offset = 0;
    QMutexLocker lock(&mutex);
    struct stat st {};
    // A file that is missing or cannot be opened keeps the last good offset instead of falling
    // back to 0.
    if (::stat(path.constData(), &st) != 0) return offset;
    if (st.st_mtim.tv_sec == seen.tv_sec && st.st_mtim.tv_nsec == seen.tv_nsec) return offset;
    QFile file(QFile::decodeName(path));
    if (!file.open(QIODevice::ReadOnly)) return offset;
    bool ok = false;
    const qint64 value = file.read(32).trimmed().toLongLong(&ok);
    // The change time is remembered only after a good parse, so text that is not a number is read
    // again at the next call.
    if (ok) {
        offset = value;
        seen = st.st_mtim;
    }
    return offset;
}
} // namespace

QDateTime statsNow()
{
    const std::function<QDateTime()>& clock = clockFunction();
    if (clock) return clock();
    const qint64 offset = clockOffsetSeconds();
    return offset ? QDateTime::currentDateTime().addSecs(offset) : QDateTime::currentDateTime();
}

void setStatsClock(std::function<QDateTime()> clock)
{
    clockFunction() = std::move(clock);
}
