#pragma once
// What the network-settings tests share: a sandbox that moves the netplan directory, the card
// script's report and the interface counters into a temporary folder, and a check, run around the
// whole test program, that nothing under the host's own /etc/netplan and /etc/network changed.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Name, size and modification time of every entry of the host's network configuration.
inline QStringList hostNetworkFiles()
{
    QStringList list;
    for (const QString& dir : {QStringLiteral("/etc/netplan"), QStringLiteral("/etc/network")}) {
        const QFileInfo d(dir);
        list << dir + (d.exists() ? QStringLiteral(" present ") + d.lastModified().toString(Qt::ISODateWithMs)
                                  : QStringLiteral(" absent"));
        for (const QFileInfo& f : QDir(dir).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
            list << f.absoluteFilePath() + QLatin1Char(' ') + QString::number(f.size()) + QLatin1Char(' ') +
                        f.lastModified().toString(Qt::ISODateWithMs);
    }
    return list;
}

class HostNetworkUntouched : public ::testing::Environment {
public:
    void SetUp() override { before_ = hostNetworkFiles(); }
    void TearDown() override
    {
        EXPECT_EQ(hostNetworkFiles().join(QLatin1Char('\n')).toStdString(), before_.join(QLatin1Char('\n')).toStdString())
            << "the tests changed the host's network configuration";
    }

private:
    QStringList before_;
};

// The netplan directory, the report file and /proc/net/dev of the station, in a temporary folder.
class NetplanSandbox {
public:
    NetplanSandbox()
    {
        QDir().mkpath(dir.filePath(QStringLiteral("netplan")));
        qputenv("MOLDEYE_NETPLAN_DIR", dir.filePath(QStringLiteral("netplan")).toLocal8Bit());
        qputenv("MOLDEYE_NETCARD_REPORT", report().toLocal8Bit());
        qputenv("MOLDEYE_PROC_NET_DEV", netDev().toLocal8Bit());
    }
    ~NetplanSandbox()
    {
        qunsetenv("MOLDEYE_NETPLAN_DIR");
        qunsetenv("MOLDEYE_NETCARD_REPORT");
        qunsetenv("MOLDEYE_PROC_NET_DEV");
    }
    QString wired() const { return dir.filePath(QStringLiteral("netplan/netplan_prejson.txt")); }
    QString wifi() const { return dir.filePath(QStringLiteral("netplan/wifi_prejson.txt")); }
    QString report() const { return dir.filePath(QStringLiteral("pyreport.txt")); }
    QString netDev() const { return dir.filePath(QStringLiteral("net_dev")); }

    static bool put(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
    }
    static QByteArray get(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // A /proc/net/dev listing of these interfaces (besides lo), with the received bytes given.
    bool present(const QList<QPair<QString, quint64>>& cards) const
    {
        QByteArray text = "Inter-|   Receive                                                |  Transmit\n"
                          " face |bytes    packets errs drop fifo frame compressed multicast|bytes\n"
                          "    lo: 1234 10 0 0 0 0 0 0 1234\n";
        for (const auto& c : cards)
            text += QByteArray("  ") + c.first.toUtf8() + ": " + QByteArray::number(c.second) + " 77 0 0 0 0 0 0 99\n";
        return put(netDev(), text);
    }

    QTemporaryDir dir;
};
