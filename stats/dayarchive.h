#pragma once
// The daily archive shared by the statistics and temperature stores: the day's database moves to
// "<archive folder>/<yyyy-MM-dd>.db" and a fresh copy of the empty template takes its place.
#include "app/storefiles.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// The archive name for `day` in `folder`: "<day>.db", or "<day>_1.db", "<day>_2.db" ... when
// taken (after the clock was set back), so that no archived day is ever overwritten.
QString freeArchiveName(const QString& folder, const QString& day);

// The archived days of `folder`, newest first: the "*.db" entries sorted by name, last first,
// each without ".db".
QStringList archivedDays(const QString& folder);

// Moves `file` (with a journal beside it) to freeArchiveName(folder, day) (the folder is made when
// missing) and puts a copy of `emptyTemplate` in its place, then `alongside` (a new file of the
// same boundary, such as the new day start) in its own. Nothing moves before the copy and
// `alongside` are made whole beside their places: on a full disk every file stays as it was.
// `archivedAs` gets the archive's path (empty when there was no file to move). False, with the
// cause in `error`, when the day could not be archived: the day file then lies untouched where it
// was, nothing is copied over it, and the caller tries again later. The connection on `file` must
// be closed.
bool archiveDayFile(const QString& file, const QString& folder, const QString& day, const QString& emptyTemplate,
                    QString* archivedAs = nullptr, QString* error = nullptr, PendingFile* alongside = nullptr);

// At a store's start: a missing day file is started from `emptyTemplate`; a damaged one (SQLite
// cannot read it, or `requiredTable` is missing) is kept aside for the supplier, the log names why
// (`who` starts the line), and the day goes on in a fresh copy of the template.
void startDayFile(const QString& file, const QString& requiredTable, const QString& emptyTemplate, const char* who);

// What reading a store's small text file ("time.txt", "restime.txt", "count.txt") found.
enum class SmallFile {
    Missing,     // there is none
    Unreadable,  // it is there and could not be opened or read (an I/O error): what it holds is
                 // unknown, and must not be written over as if it held nothing
    Read,
};
// Reads up to `maxBytes` of `file` into `bytes` (empty unless Read); the cause in `error`.
SmallFile readSmallFile(const QString& file, qint64 maxBytes, QByteArray* bytes, QString* error = nullptr);
