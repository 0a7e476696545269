#pragma once
// The daily archive shared by the statistics and temperature stores: the day's database moves to
// "<archive folder>/<yyyy-MM-dd>.db" and a fresh copy of the empty template takes its place.
#include <QString>
#include <QStringList>

// The archive name for `day` in `folder`: "<day>.db", or "<day>_1.db", "<day>_2.db" ... when
// taken (after the clock was set back), so that no archived day is ever overwritten.
QString freeArchiveName(const QString& folder, const QString& day);

// The archived days of `folder`, newest first: the "*.db" entries sorted by name, last first,
// each without ".db".
QStringList archivedDays(const QString& folder);

// Moves `file` to freeArchiveName(folder, day) (the folder is made when missing) and puts a copy
// of `emptyTemplate` in its place; `archivedAs` gets the archive's path (empty when there was no
// file to move). False when the file could not be moved: it then stays where it is, untouched,
// nothing is copied over it, and the caller tries again later. The connection on `file` must be
// closed.
bool archiveDayFile(const QString& file, const QString& folder, const QString& day, const QString& emptyTemplate,
                    QString* archivedAs = nullptr);

// At a store's start: a missing day file is started from `emptyTemplate`; a damaged one (SQLite
// cannot read it, or `requiredTable` is missing) is kept aside for the supplier, the log names why
// (`who` starts the line), and the day goes on in a fresh copy of the template.
void startDayFile(const QString& file, const QString& requiredTable, const QString& emptyTemplate, const char* who);
