#pragma once
// Keeps every message the process logs while it lives (in place of the handler before it), so a
// test can ask whether the station said what happened.
#include <QString>
#include <QStringList>
#include <QtGlobal>

class LogCapture {
public:
    LogCapture() : previous_(qInstallMessageHandler(&LogCapture::keep)) { lines().clear(); }
    ~LogCapture() { qInstallMessageHandler(previous_); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // A line logged so far holds `part`.
    bool has(const QString& part) const
    {
        for (const QString& l : lines())
            if (l.contains(part)) return true;
        return false;
    }
    QString text() const { return lines().join(QLatin1Char('\n')); }
    void clear() { lines().clear(); }

private:
    static QStringList& lines()
    {
        static QStringList kept;
        return kept;
    }
    static void keep(QtMsgType, const QMessageLogContext&, const QString& text) { lines() << text; }
    QtMessageHandler previous_;
};
