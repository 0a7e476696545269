#pragma once
// The value texts of ResStatistics.db: 24 hourly counts, each written as a decimal number and one
// blank ("0 0 ... 0 "). Read back from any text a file may hold: up to 24 numbers, the hours the
// text lacks (or after a word that is not a number) stay 0, extra numbers are ignored.
#include <QList>
#include <QString>

QString hourCountsText(const QList<int>& counts);
// Reads `text` into the first 24 entries of `counts` (which holds 24 entries).
void readHourCounts(const QString& text, QList<int>& counts);
