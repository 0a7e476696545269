/*
 * Runs the sqlite3 program for one-shot statements through runProcess, and keeps a long-lived one
 * to hold a lock. The one-shot calls differ only in which of status, output and errors they hand
 * back.
 */
#include "tests/support/sqlitecli.h"

#include "tests/support/eventwait.h"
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
    // Only a negative status with no output gives this text. A statement sqlite3 rejects ends with
    // a positive status, so its output comes back, perhaps empty; the reason is in `errors`.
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

bool SqliteLockHolder::take(const QString& file)
{
    // Ends an earlier hold first, as one QProcess runs one program at a time.
    release();
    process_.start(QStringLiteral("sqlite3"), {QStringLiteral("-bail"), file});
    if (!processStarted(process_, 10000)) return false;
    // With -bail a refused begin ends it: "held" comes only with the lock.
    process_.write("begin exclusive;\nselect 'held';\n");
    // Output may arrive in pieces, such as "he" then "ld", so it is gathered until the whole word
    // is there or a wait fails.
    QByteArray said;
    while (!said.contains("held") && processReadyRead(process_, 10000)) said += process_.readAllStandardOutput();
    return said.contains("held");
}

bool SqliteLockHolder::release()
{
    if (process_.state() == QProcess::NotRunning) return true;
    process_.write("rollback;\n");
    // End of input is what makes sqlite3 exit after the rollback; without it the wait below would
    // run out.
    process_.closeWriteChannel();
    if (processFinished(process_, 10000)) return process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0;
    process_.kill();
    processFinished(process_, 30000);
    return false;
}
