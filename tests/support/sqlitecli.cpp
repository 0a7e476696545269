#include "tests/support/sqlitecli.h"

#include "tests/support/processrun.h"

namespace {
ProcessRun runSqlite(const QString& file, const QString& statement)
{
    return runProcess(QStringLiteral("sqlite3"), {file, statement});
}
}  // namespace

QString sqlite(const QString& file, const QString& statement, QString* errors)
{
    const ProcessRun r = runSqlite(file, statement);
    if (errors) *errors = QString::fromUtf8(r.err);
    if (r.status < 0 && r.out.isEmpty()) return QStringLiteral("sqlite3 did not finish");
    return QString::fromUtf8(r.out).trimmed();
}

QString sqliteWithErrors(const QString& file, const QString& statement)
{
    const ProcessRun r = runSqlite(file, statement);
    return QString::fromUtf8(r.out + r.err).trimmed();
}

int sqliteRun(const QString& file, const QString& statements, QString* errors)
{
    const ProcessRun r = runSqlite(file, statements);
    if (errors) *errors = QString::fromUtf8(r.err);
    return r.status;
}

QByteArray sqliteInput(const QString& file, const QByteArray& input)
{
    return runProcess(QStringLiteral("sqlite3"), {file}, QProcessEnvironment(), 30000, input).out;
}
