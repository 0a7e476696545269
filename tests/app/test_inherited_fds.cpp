// A program the station starts (the agent runs for the whole day; every shell command) must not
// hold any of the station's descriptors: the lamp device, its files and databases, its sockets,
// its serial port. Each child's /proc/<pid>/fd is compared with what the station has open.
#include "app/logmanager.h"
#include "app/systemutils.h"
#include "platform/qextserialport.h"
#include "platform/shellrunner.h"
#include "tests/support/eventwait.h"
#include "tests/support/tempworkdir.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QtDebug>
#include <gtest/gtest.h>

#include <unistd.h>

namespace {
QString linkOf(const QString& path)
{
    char buf[4096];
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), buf, sizeof buf - 1);
    return n > 0 ? QString::fromLocal8Bit(buf, int(n)) : QString();
}

QStringList targets(const QString& procDir, int from)
{
    QStringList out;
    for (const QString& name : QDir(procDir).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot))
        if (name.toInt() >= from) out << linkOf(procDir + QLatin1Char('/') + name);
    return out;
}
}  // namespace

TEST(InheritedDescriptors, NoChildHoldsAStationDescriptor)
{
    TempWorkDir wd;
    const QStringList before = targets(QStringLiteral("/proc/self/fd"), 3);

    // The station's own descriptors, opened the way the station opens them.
    wd.write(QStringLiteral("led"), QByteArray());
    qputenv("MOLDEYE_LED_DEVICE", QFile::encodeName(wd.file(QStringLiteral("led"))));
    const int led = openLedDevice();
    ASSERT_GE(led, 0);
    new LogManager(nullptr, wd.file(QStringLiteral("LOG/")), QString());
    qInfo("log open");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fds"));
        db.setDatabaseName(wd.file(QStringLiteral("PARAM.db")));
        ASSERT_TRUE(db.open());
        QSqlQuery(db).exec(QStringLiteral("create table if not exists sysparam(name text, value text)"));
    }
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    Posix_QextSerialPort pty(QStringLiteral("/dev/ptmx"));
    ASSERT_TRUE(pty.open(QIODevice::ReadWrite));

    QStringList station = targets(QStringLiteral("/proc/self/fd"), 3);
    for (const QString& t : before) station.removeOne(t);
    ASSERT_GE(station.size(), 5) << station.join(QLatin1Char(' ')).toStdString();

    // A shell command run and waited for, and a program started detached (as the agent is).
    const QString list = QStringLiteral("for f in /proc/$$/fd/*; do printf '%s\\n' \"$(readlink \"$f\")\"; done");
    SystemShellRunner shell(loadScaledMs(5000), loadScaledMs(5000));
    QByteArray out;
    ASSERT_EQ(shell.capture(list, &out), 0);
    const QString detachedList = wd.file(QStringLiteral("detached.txt"));
    ASSERT_TRUE(shell.startDetached(QStringLiteral("{ %1; } > %2.part; mv %2.part %2").arg(list, shellQuote(detachedList))));
    // The detached shell starts and lists its descriptors when the machine gets to it.
    ASSERT_TRUE(waitFor([&] { return QFile::exists(detachedList); }, 20000)) << "the detached program wrote no list";
    QFile f(detachedList);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));

    for (const auto& child : {std::make_pair("waited-for command", out), std::make_pair("detached program", f.readAll())}) {
        const QStringList held = QString::fromLocal8Bit(child.second).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString& s : station)
            EXPECT_FALSE(held.contains(s)) << child.first << " holds the station's " << s.toStdString();
        EXPECT_FALSE(held.isEmpty()) << child.first;
    }
    ::close(led);
}
