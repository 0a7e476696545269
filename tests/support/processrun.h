#pragma once
// Runs a program to its end and keeps what it printed: for tests that judge a tool, a script or
// another test program by its exit status and output, as a person at a shell would.
#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

struct ProcessRun {
    int status = -1;  // exit code; -1 when it crashed, could not start or was killed for hanging
    QByteArray out, err;
};

// Runs `program args` in `env` (this process's when empty) with `input` on its standard input
// (closed at once when there is none) and waits up to `timeoutMs` on a LoadClock (tests/support/
// eventwait.h); a program still running then is killed.
ProcessRun runProcess(const QString& program, const QStringList& args,
                      const QProcessEnvironment& env = QProcessEnvironment(), int timeoutMs = 30000,
                      const QByteArray& input = QByteArray());
