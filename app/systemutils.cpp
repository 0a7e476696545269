#include "app/systemutils.h"
#include "platform/lastword.h"

#include "app/stationport.h"
#include "app/version.h"
#include "platform/overrides.h"
#include "platform/shellrunner.h"

#include <QFile>
#include <QFileInfo>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStringList>
#include <QThread>
#include <QtDebug>

#include <cstdio>
#include <unistd.h>

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
const QString kMountPoint = QStringLiteral("/mnt");

// The mount table as text, up to its first NUL byte; false when it cannot be read.
bool readMounts(QString* text)
{
    QFile f(overrides::procMounts());
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = f.readAll();
    *text = QString::fromLocal8Bit(bytes.constData(), int(qstrnlen(bytes.constData(), uint(bytes.size()))));
    return true;
}

// "/dev/sdb1: UUID=..." -> "/dev/sdb1"
QString deviceOf(const QString& blkidLine) { return blkidLine.section(QLatin1Char(':'), 0, 0); }

// "/dev/sda2" -> "/dev/sda"; a name made only of digits stays as it is.
QString withoutPartitionNumber(const QString& device)
{
    int end = device.size();
    while (end > 0 && device.at(end - 1).isDigit()) --end;
    return end == 0 ? device : device.left(end);
}
}

QString temperatureColumnName(int device, int index)
{
    return QStringLiteral("D%1_T%2").arg(device).arg(index);
}

int openLedDevice()
{
    return ::open(QFile::encodeName(overrides::ledDevice()).constData(), O_RDWR | O_CLOEXEC);
}

void setBacklight(bool on)
{
    ShellRunner::instance().run(QStringLiteral("echo %1 > %2").arg(on ? 0 : 1).arg(shellQuote(overrides::backlightPower())));
    stationPort().setScreenOff(!on);
}

namespace {
const QString kAgentConfigPath = QStringLiteral("./cnt_net/config.json");

// False when the file cannot be opened or does not hold a JSON object.
bool readAgentConfigObject(QJsonObject* config)
{
    QFile in(kAgentConfigPath);
    if (!in.open(QIODevice::ReadOnly)) return false;
    const QJsonDocument doc = QJsonDocument::fromJson(in.readAll());
    if (!doc.isObject()) return false;
    *config = doc.object();
    return true;
}
}  // namespace

QVariant readAgentConfig(const QString& key)
{
    QJsonObject config;
    if (!readAgentConfigObject(&config) || !config.contains(key)) return QVariant();
    return config.value(key).toVariant();
}

void writeAgentConfig()
{
    const QString path = kAgentConfigPath;
    QJsonObject config;
    if (!readAgentConfigObject(&config) && QFileInfo::exists(path)) {
        // The agent's settings (server address, device name, switches) are never replaced unseen.
        const QString kept = path + QStringLiteral(".unreadable-") +
                             QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        if (QFile::copy(path, kept))
            qWarning().noquote() << "agent config:" << path << "cannot be read; kept as" << kept << "before the defaults are written";
        else
            qWarning().noquote() << "agent config:" << path << "cannot be read, nor kept as" << kept;
    }
    config.insert(QStringLiteral("version"), QStringLiteral(MOLDEYE_RELEASE_TEXT));
    config.insert(QStringLiteral("camcount"), stationPort().cameraCount());
    // Written beside and renamed over the old file: a crash or a full disk mid-way leaves the agent
    // configuration as it was, never empty.
    // Unbuffered, so that a short write shows at once: a buffered one can fail in the flush inside
    // commit() and still be committed.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        qWarning() << "agent config: cannot write" << path;
        return;
    }
    const QByteArray text = QJsonDocument(config).toJson();
    if (out.write(text) != text.size()) {
        out.cancelWriting();
        qWarning() << "agent config: write failed, kept the old" << path;
    }
    if (!out.commit()) qWarning() << "agent config: cannot replace" << path;
}

QString mountUsbStickByType()
{
    ShellRunner& shell = ShellRunner::instance();
    QByteArray raw;
    shell.capture(QStringLiteral("blkid"), &raw);
    const QString listing = QString::fromLocal8Bit(raw.constData(), int(qstrnlen(raw.constData(), uint(raw.size()))));
    if (listing.isEmpty()) return QString();

    QString systemDisk;
    QStringList candidates;
    for (const QString& line : listing.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.contains(QLatin1String("TYPE=\"ext4\""))) {
            systemDisk = withoutPartitionNumber(deviceOf(line));
        } else if (line.contains(QLatin1String("TYPE=\"vfat\"")) || line.contains(QLatin1String("TYPE=\"ntfs\"")) ||
                   line.contains(QLatin1String("TYPE=\"exfat\""))) {
            const QString device = deviceOf(line);
            // Only once the system disk is known can a partition be told apart from it.
            if (!systemDisk.isEmpty() && !device.contains(systemDisk)) candidates << device;
        }
    }
    if (candidates.isEmpty()) return QString();
    const QString stick = candidates.first();

    QString mounts;
    if (!readMounts(&mounts)) return QString();
    // Earlier mounts may be stacked on /mnt: take every one of them off.
    const int stacked = int(mounts.split(QLatin1Char('\n')).filter(kMountPoint).size());
    for (int i = 0; i < stacked; ++i) shell.run(QStringLiteral("umount ") + kMountPoint);
    shell.run(QStringLiteral("mount %1 %2").arg(shellQuote(stick), kMountPoint));

    if (!readMounts(&mounts)) return QString();
    return mounts.contains(stick + QLatin1Char(' ') + kMountPoint) ? kMountPoint : QString();
}

void stopWorkers() { QThread::sleep(1); }

void quitProgram(int status)
{
    stopWorkers();
    endStation(status);
}

void endStation(int status)
{
    lastword::end();
    qInfo() << "station: ended, status" << status;
    std::fflush(nullptr);
    // Nothing of the station is ever torn down: its camera, writer and network threads still run,
    // and the destructors of the program's statics would pull their data from under them (the end
    // crashed there). The stores are whole after every statement, the log after every line.
    ::_exit(status);
}

bool mountUsbStick()
{
    ShellRunner& shell = ShellRunner::instance();
    shell.run(QStringLiteral("umount /mnt"));
    if (shell.run(QStringLiteral("mount /dev/sdb1 /mnt")) == 0) return true;
    return shell.run(QStringLiteral("mount /dev/sdc1 /mnt")) == 0;
}

bool isUsbStickMounted()
{
    QString mounts;
    return readMounts(&mounts) && mounts.contains(kMountPoint);
}

namespace {
// Interval statistics of frameTimeStats, kept for a look in the debugger.
struct FrameTimes {
    struct timeval reference;
    bool started = false;
    double sum = 0, maximum = 0, minimum = 10000, last = 0, previous = 0;
    long calls = 0;
} gFrameTimes;
}

void frameTimeStats()
{
    FrameTimes& t = gFrameTimes;
    struct timeval now;
    gettimeofday(&now, nullptr);
    if (!t.started) {
        t.reference = now;
        t.started = true;
    }
    const double ms =
        double(now.tv_sec - t.reference.tv_sec) * 1000.0 + double(now.tv_usec - t.reference.tv_usec) / 1000.0;
    t.previous = t.last;
    t.last = ms;
    t.sum += ms;
    ++t.calls;
    if (ms > t.maximum) t.maximum = ms;
    if (ms < t.minimum) t.minimum = ms;
    qDebug("%f\n", ms);
}

void raiseStationPriority()
{
    if (setpriority(PRIO_PROCESS, 0, -10) != 0)
        qInfo() << "station threads keep the ordinary priority:" << strerror(errno);
    // With the kernel's session groups on, a thread's nice value counts only against the threads
    // of its own session: a build or another program started from another terminal shares the
    // cores with the station's whole session as an equal. The session's group gets the same lead.
    if (FILE* f = std::fopen("/proc/self/autogroup", "w")) {
        const bool written = std::fputs("-10", f) >= 0;
        if (std::fclose(f) != 0 || !written)
            qInfo() << "station session keeps the ordinary priority:" << strerror(errno);
    }
}

RealTimeSection::RealTimeSection(pthread_t thread) : thread_(thread)
{
    sched_param old{};
    if (pthread_getschedparam(thread_, &policy_, &old) != 0) return;
    priority_ = old.sched_priority;
    if (policy_ != SCHED_OTHER) return;  // already ahead (or deliberately behind): left alone
    sched_param p{};
    p.sched_priority = 1;
    const int err = pthread_setschedparam(thread_, SCHED_RR, &p);
    raised_ = err == 0;
    static std::atomic<bool> told{false};
    if (!raised_ && !told.exchange(true)) qInfo() << "detection passes keep the ordinary priority:" << strerror(err);
}

RealTimeSection::~RealTimeSection()
{
    if (!raised_) return;
    sched_param p{};
    p.sched_priority = priority_;
    pthread_setschedparam(thread_, policy_, &p);
}

void makeThreadRealTime()
{
    sched_param p{};
    p.sched_priority = 10;
    if (const int err = pthread_setschedparam(pthread_self(), SCHED_FIFO, &p))
        qInfo() << "IO board poll keeps the ordinary priority:" << strerror(err);
}
