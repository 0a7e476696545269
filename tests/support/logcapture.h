#pragma once
// Keeps every message the process logs while it lives (in place of the handler before it), so a
// test can ask whether the station said what happened. Lines may come from any thread.
#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>
#include <QtGlobal>

class LogCapture {
public:
    LogCapture() : previous_(qInstallMessageHandler(&LogCapture::keep)) { clear(); }
    ~LogCapture() { qInstallMessageHandler(previous_); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // A line logged so far holds `part`.
    bool has(const QString& part) const { return count(part) > 0; }
    // How many lines logged so far hold `part`.
    int count(const QString& part) const
    {
        QMutexLocker lock(&mutex());
        return lines().filter(part).size();
    }
    QString text() const
    {
        QMutexLocker lock(&mutex());
        return lines().join(QLatin1Char('\n'));
    }
    void clear()
    {
        QMutexLocker lock(&mutex());
        lines().clear();
    }

private:
    static QMutex& mutex()
    {
        static QMutex m;
        return m;
    }
    static QStringList& lines()
    {
        static QStringList kept;
        return kept;
    }
    static void keep(QtMsgType, const QMessageLogContext&, const QString& text)
    {
        QMutexLocker lock(&mutex());
        lines() << text;
    }
    QtMessageHandler previous_;
};
