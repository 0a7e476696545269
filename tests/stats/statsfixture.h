#pragma once
// What the statistics and temperature tests share: a working directory with the empty templates,
// the station's clock under the test's hand (local time of a zone without summer time), and
// sqlite3 to read the files the stores leave behind.
#include "app/languagetable.h"
#include "app/stationport.h"
#include "app/systemparams.h"
#include "stats/statsclock.h"
#include "tests/support/fakestationport.h"
#include "tests/support/sqlitecli.h"
#include "tests/support/tempworkdir.h"

#include <QDateTime>
#include <QFile>

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <utility>
#include <ostream>
#include <ctime>

// 24 hourly counts as the store writes them, each number followed by one blank: (hour, count)
// pairs, the other hours 0.
inline QString counts(std::initializer_list<std::pair<int, int>> hourCounts)
{
    int v[24] = {};
    for (const auto& hc : hourCounts) v[hc.first] = hc.second;
    QString t;
    for (int x : v) t += QString::number(x) + QLatin1Char(' ');
    return t;
}

// Readable failure messages for texts.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

class StatsFixture : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // 08:00 in Shanghai is 00:00 UTC: day starts are whole days since the epoch.
        setenv("TZ", "Asia/Shanghai", 1);
        tzset();
        fillLanguageTable();
    }
    void SetUp() override
    {
        for (const char* name : {"ResStatisticsNULL.db", "TemperatureDataNULL.db"})
            ASSERT_TRUE(QFile::copy(TempWorkDir::templateDir() + QLatin1Char('/') + QLatin1String(name),
                                    dir.file(QLatin1String(name))))
                << name << " (build the workdir target)";
        station.setCameras(2);
        passCount = 2;
        languageIndex = 0;
        setStatsClock([this] { return now; });
    }
    void TearDown() override { setStatsClock({}); }

    static QDateTime at(const char* text)
    {
        return QDateTime::fromString(QLatin1String(text), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    }
    QString sqlite(const QString& file, const QString& sql) const
    {
        // The statements go in on standard input: one argument may not exceed 128 KiB. Only the
        // line end goes: a value text ends with a blank that is part of it.
        QString out = QString::fromUtf8(sqliteInput(dir.file(file), sql.toUtf8() + '\n'));
        if (out.endsWith(QLatin1Char('\n'))) out.chop(1);
        return out;
    }
    bool exists(const QString& file) const { return QFile::exists(dir.file(file)); }

    TempWorkDir dir;
    QDateTime now;
    // The main window as the stores and screens ask it: its camera count, the stores it is told of.
    FakeStationPort station;
};
