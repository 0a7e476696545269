#pragma once
// The world of a UDP test on loopback: an injected interface table of only "lo" (replaceable by
// the test), a cpuinfo file naming the serial number, a working directory of its own, the fake
// shell, and every log line kept for the test to look through. Header only: the tests that use it
// link the UDP core themselves.
#include "net/udp_core.h"
#include "tests/support/fakeshellrunner.h"
#include "tests/support/tempworkdir.h"

#include <QList>
#include <QMutex>
#include <QPair>
#include <QStringList>

#include <gtest/gtest.h>

class LoopbackUdpTest : public ::testing::Test {
protected:
    static inline const QString kLoMac = QStringLiteral("00:00:00:00:00:00");

    // The table of only "lo" with the given mask.
    static void setLoopbackOnly(const QString& mask = QStringLiteral("255.0.0.0"))
    {
        setTable({{kLoMac, {QStringLiteral("lo"), QStringLiteral("127.0.0.1"), mask, QStringLiteral("0.0.0.0"), kLoMac}}});
    }
    static void setTable(const QList<QPair<QString, InterfaceRecord>>& rows)
    {
        UDP_Core::setInterfaceTableSource([rows](bool* failed) {
            *failed = false;
            InterfaceTable t;
            for (const auto& r : rows) t.insert(r.first, r.second);
            return t;
        });
    }

    // Every kept log line that contains `text`.
    static QStringList logLines(const QString& text)
    {
        QMutexLocker lock(&logMutex());
        return log().filter(text);
    }
    static void clearLog()
    {
        QMutexLocker lock(&logMutex());
        log().clear();
    }

    void SetUp() override
    {
        setLoopbackOnly();
        ASSERT_TRUE(dir.write(QStringLiteral("cpuinfo"), "processor : 0\nSerial : 00000000a1b2c3d4\n"));
        qputenv("MOLDEYE_PROC_CPUINFO", dir.file(QStringLiteral("cpuinfo")).toUtf8());
        clearLog();
        previousHandler_ = qInstallMessageHandler(keep);
    }
    void TearDown() override
    {
        qInstallMessageHandler(previousHandler_);
        UDP_Core::setInterfaceTableSource({});
        qunsetenv("MOLDEYE_PROC_CPUINFO");
    }

    TempWorkDir dir;
    FakeShellRunner shell;  // DeviceId's blkid never runs

private:
    static QMutex& logMutex()
    {
        static QMutex m;
        return m;
    }
    static QStringList& log()
    {
        static QStringList l;
        return l;
    }
    static void keep(QtMsgType, const QMessageLogContext&, const QString& text)
    {
        QMutexLocker lock(&logMutex());
        log() << text;
    }

    QtMessageHandler previousHandler_ = nullptr;
};
