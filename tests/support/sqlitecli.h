#pragma once
// Databases are read back the way an engineer at the station would: with the sqlite3 program, not
// through the code under test.
#include <QString>

// Runs `sqlite3 FILE STATEMENT`; its standard output, trimmed ("sqlite3 did not finish" when it
// hung).
QString sqlite(const QString& file, const QString& statement);
// The same with the standard error after the output: for a test that expects a complaint.
QString sqliteWithErrors(const QString& file, const QString& statement);
// The exit status of `sqlite3 FILE STATEMENTS` (-1 when it hung); what it printed to its
// standard error in `errors`.
int sqliteRun(const QString& file, const QString& statements, QString* errors = nullptr);
