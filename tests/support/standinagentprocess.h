#pragma once
// The stand-in agent (tools/agent) as a child process of a test: its request log and its script
// file live in a directory of the test's choosing.
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

class StandInAgentProcess {
public:
    // Log "<dir>/netbeacon.jsonl", script "<dir>/netbeacon-script.json".
    explicit StandInAgentProcess(const QString& dir);
    ~StandInAgentProcess();

    // The built program, from ME_BINARY_DIR.
    static QString program();

    // Starts it on 127.0.0.1:port (0: any free port) and waits until it listens; false when it
    // did not within `waitMs`. `extra` goes on its command line.
    bool start(quint16 port = 0, const QStringList& extra = QStringList(), int waitMs = 5000);
    // Kills it and waits for the end.
    void stop();
    bool running() const { return process_.state() != QProcess::NotRunning; }
    bool waitForEnd(int ms);
    quint16 port() const { return port_; }

    // Replaces the script (see tools/agent/standinagent.h); it takes effect with the next answer.
    void setScript(const QJsonObject& script);
    QString logPath() const { return logPath_; }
    QString scriptPath() const { return scriptPath_; }

    // Every logged request, in order; only those of `path` when it is given.
    QList<QJsonObject> requests(const QString& path = QString()) const;
    // Runs this thread's events until `count` requests of `path` were logged or `ms` passed.
    bool waitForRequests(const QString& path, int count, int ms = 5000) const;

private:
    QProcess process_;
    QString logPath_;
    QString scriptPath_;
    quint16 port_ = 0;
};
