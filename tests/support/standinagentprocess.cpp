/*
 * Drives a helper agent as a child process, talking to it through files and its standard error.
 * start() passes it the port, a log path and a script path, then waits for the line that names the
 * port it really listens on. After that setScript() replaces the script file, and requests() reads
 * the log back, one JSON object per line.
 */
#include "tests/support/standinagentprocess.h"

#include "tests/support/eventwait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>
#include <QThread>

StandInAgentProcess::StandInAgentProcess(const QString& dir)
    : logPath_(QDir(dir).filePath(QStringLiteral("netbeacon.jsonl"))),
      scriptPath_(QDir(dir).filePath(QStringLiteral("netbeacon-script.json")))
{
}

StandInAgentProcess::~StandInAgentProcess() { stop(); }

QString StandInAgentProcess::program()
{
    return QString::fromLocal8Bit(qgetenv("ME_BINARY_DIR")) + QStringLiteral("/tools/agent/netbeacon");
}

bool StandInAgentProcess::start(quint16 port, const QStringList& extra, int waitMs)
{
    stop();
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    process_.setStandardOutputFile(QProcess::nullDevice());
    process_.setReadChannel(QProcess::StandardError);  // "listening PORT" comes there
    process_.start(program(), QStringList{QStringLiteral("--port"), QString::number(port), QStringLiteral("--log"),
                                          logPath_, QStringLiteral("--script"), scriptPath_} + extra);
    const LoadClock clock;
    QByteArray err;
    while (!clock.hasPassed(waitMs)) {
        if (!processReadyRead(process_, 100)) {
            // A quiet 100 ms only means trying again while the process lives; one that has ended
            // fails the start without using up waitMs.
            if (process_.state() == QProcess::NotRunning) return false;
            continue;
        }
        err += process_.readAllStandardError();
        const int at = err.indexOf("listening ");
        const int eol = err.indexOf('\n', at);
        // The number counts only once its line end has arrived, or a split read could yield a
        // shortened port. For "listening 8080\n", at is 0 and eol 14, so 4 characters are taken
        // after the 10 of the prefix.
        if (at >= 0 && eol > at) {
            port_ = quint16(err.mid(at + 10, eol - at - 10).trimmed().toUInt());
            return port_ != 0;
        }
    }
    // Running out of time leaves the process alive; stop(), the next start() or the destructor
    // kills it.
    return false;
}

bool StandInAgentProcess::waitForEnd(int ms) { return processFinished(process_, ms); }

void StandInAgentProcess::stop()
{
    if (process_.state() == QProcess::NotRunning) return;
    process_.kill();
    processFinished(process_, 5000);
}

void StandInAgentProcess::setScript(const QJsonObject& script)
{
    QSaveFile f(scriptPath_);  // renamed over: the agent never reads half a script
    if (f.open(QIODevice::WriteOnly)) {
        f.write(QJsonDocument(script).toJson());
        f.commit();
    }
}

// Rereads the whole log at each call. An empty path selects every request, and a log that cannot
// be opened gives an empty list.
QList<QJsonObject> StandInAgentProcess::requests(const QString& path) const
{
    QList<QJsonObject> out;
    QFile f(logPath_);
    if (!f.open(QIODevice::ReadOnly)) return out;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.isEmpty()) continue;
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (path.isEmpty() || o.value(QStringLiteral("path")).toString() == path) out << o;
    }
    return out;
}

bool StandInAgentProcess::waitForRequests(const QString& path, int count, int ms) const
{
    // `count` is the total in the log, not the number since this call: with 3 already logged,
    // waiting for one more means asking for 4.
    return processEventsUntil([&] { return requests(path).size() >= count; }, ms);
}
