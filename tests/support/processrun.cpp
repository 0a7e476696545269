/*
 * Feeds a child process its whole input, waits for it within the time limit, then reports its
 * status and output.
 */
#include "tests/support/processrun.h"

#include "tests/support/eventwait.h"

#include <QProcess>

ProcessRun runProcess(const QString& program, const QStringList& args, const QProcessEnvironment& env, int timeoutMs,
                      const QByteArray& input)
{
    QProcess p;
    if (!env.isEmpty()) p.setProcessEnvironment(env);
    p.start(program, args);
    p.write(input);
    p.closeWriteChannel();
    ProcessRun r;
    if (!processFinished(p, timeoutMs)) {
        p.kill();
        processFinished(p, 30000);
        // The untouched defaults go back: status -1, and whatever the killed program had printed
        // is dropped.
        return r;
    }
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}
