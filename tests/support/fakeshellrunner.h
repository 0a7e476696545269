#pragma once
// Recording stand-in for ShellRunner: nothing is ever executed. Tests script the output and
// exit status of commands by regular expression and read back every command in order.
#include "platform/shellrunner.h"

#include <QMutex>
#include <QRegularExpression>
#include <QStringList>
#include <QVector>

class FakeShellRunner : public ShellRunner {
public:
    struct Reply {
        QRegularExpression pattern;
        int status = 0;
        QByteArray output;
    };

    // Installs itself as the runner for its lifetime.
    FakeShellRunner();
    ~FakeShellRunner() override;

    int run(const QString& command) override;
    int capture(const QString& command, QByteArray* output) override;
    bool startDetached(const QString& command) override;
    // The scripted output as a finished stream; a non-zero status: could not start (null).
    QIODevice* startReading(const QString& command, QObject* parent) override;

    // The first matching script (in the order added) answers; unmatched commands return 0 and "".
    void script(const QString& regex, int status, const QByteArray& output = QByteArray());

    QStringList commands() const;   // every command, in order, whatever the kind of call
    QStringList detached() const;   // commands given to startDetached
    void clear();

private:
    const Reply* find(const QString& command) const;
    mutable QMutex mutex_;
    QVector<Reply> replies_;
    QStringList commands_;
    QStringList detached_;
};
