#pragma once
// Whether "PARAM.db" holds this machine's own settings. The station drives the moulding machine
// in the polarity of its outputs, and that is known only from settings this machine saved: the
// factory's may be the opposite, and "clamp blocked" then reaches the machine as "allowed".
//
// - A PARAM.db the station puts back from the factory default (a damaged file without a usable
//   copy, the "default" group, the factory restore) carries a mark beside it, "PARAM.db.factory"
//   holding the reason, until the operator has confirmed the IO page and saved, or restored a
//   parameter group of his own. The mark is written before the file is replaced.
// - The last good copy ("PARAM.db.lastgood") stands in for PARAM.db only when it is at least as
//   new. Each save counts up the change count in PARAM.db's header (SQLite's user_version), and
//   every copy of the file carries the count it was made at. The header is read as bytes, so the
//   count of a file another program holds locked is known too.
#include <QString>

class QSqlQuery;

// "PARAM.db" -> "PARAM.db.factory".
QString factoryMarkName(const QString& paramFile);
// Empty when `paramFile` holds this machine's settings, else why not (the mark's text).
QString notThisMachines(const QString& paramFile);
// Marks `paramFile` as not this machine's settings, `why` as the mark's text: written whole and
// synced. False when it could not be written.
bool markNotThisMachines(const QString& paramFile, const QString& why);
// The operator vouched for the settings: the mark goes. False when it stays.
bool unmarkNotThisMachines(const QString& paramFile);

// The change count in the header of the SQLite file `file`; -1 when there is no readable header.
int storeChangeCount(const QString& file);
// Counts up the change count of the store `query` works on, inside the caller's transaction.
bool countStoreChange(QSqlQuery& query);
// Empty when the last good copy of `paramFile` may stand in for it (as new as the file, or the
// file's count cannot be read any more), else why not.
QString lastGoodCopyStale(const QString& paramFile);
