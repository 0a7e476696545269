#include "tests/support/sqlitecli.h"

#include "tests/support/eventwait.h"

#include <QProcess>

namespace {
struct Ran {
    int status = -1;
    QByteArray out, err;
};

Ran runSqlite(const QString& file, const QString& statement)
{
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {file, statement});
    Ran r;
    if (!p.waitForFinished(loadScaledMs(30000))) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}
}  // namespace

QString sqlite(const QString& file, const QString& statement)
{
    const Ran r = runSqlite(file, statement);
    if (r.status < 0 && r.out.isEmpty()) return QStringLiteral("sqlite3 did not finish");
    return QString::fromUtf8(r.out).trimmed();
}

QString sqliteWithErrors(const QString& file, const QString& statement)
{
    const Ran r = runSqlite(file, statement);
    return QString::fromUtf8(r.out + r.err).trimmed();
}

int sqliteRun(const QString& file, const QString& statements, QString* errors)
{
    const Ran r = runSqlite(file, statements);
    if (errors) *errors = QString::fromUtf8(r.err);
    return r.status;
}
