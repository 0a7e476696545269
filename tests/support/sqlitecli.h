#pragma once
// Databases are read back the way an engineer at the station would: with the sqlite3 program, not
// through the code under test.
#include <QByteArray>
#include <QProcess>
#include <QString>

// Runs `sqlite3 FILE STATEMENT`; its standard output, trimmed ("sqlite3 did not finish" when it
// hung). What it printed to its standard error goes to `errors` when given.
QString sqlite(const QString& file, const QString& statement, QString* errors = nullptr);
// The same with the standard error after the output: for a test that expects a complaint.
QString sqliteWithErrors(const QString& file, const QString& statement);
// The exit status of `sqlite3 FILE STATEMENTS` (-1 when it hung); what it printed to its
// standard error in `errors`.
int sqliteRun(const QString& file, const QString& statements, QString* errors = nullptr);
// Runs `sqlite3 FILE` with `input` (statements, dot commands) on its standard input, for input
// longer than one argument may be (128 KiB); its standard output as printed.
QByteArray sqliteInput(const QString& file, const QByteArray& input);


// Another process holding the write lock of a store: sqlite3 in an exclusive transaction, until
// release() or the holder's end.
class SqliteLockHolder {
public:
    ~SqliteLockHolder() { release(); }
    // True once it holds the lock of `file` (it said so after taking it).
    bool take(const QString& file);
    bool holding() const { return process_.state() == QProcess::Running; }
    // Rolls the transaction back and ends; true when it ended cleanly (or held nothing).
    bool release();

private:
    QProcess process_;
};
