#pragma once
// The operation record ("RECORD.db", table RECORD: one row per operator action, parameter change,
// alarm, start or stop), its daily archive to "./RECORD/<yyyy-MM-dd>.db", and the production
// counters' file "count.txt". The main window owns one and forwards its slots here.
#include "app/storefiles.h"

#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QString>

#include <functional>

struct CountFloor;

class OperationRecord {
public:
    // `connection`: the name of the record's database connection ("dbRecord").
    explicit OperationRecord(const QString& connection);

    // Wall-clock time; tests put a fake clock here.
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
    // Where a written row is reported (KDZ_NETMN::reportRecordOperate); unset: not reported.
    std::function<void(const QJsonObject&)> report;
    // Archives the temperature store of the day that ends (TemperatureChartData::archiveDay);
    // false when it could not (tried again at the next check).
    std::function<bool(const QString& day)> archiveTemperatures;
    // The present login level: 2 advanced, 1 primary, else not logged in.
    std::function<int()> loginLevel = [] { return 0; };

    // The day of the present "RECORD.db" as "yyyy-MM-dd": the first word of "time.txt"; a file that
    // is missing or without a date gives today, written back to "time.txt" (at the next row or check
    // when it cannot be now). One that is there and cannot be read (an I/O error) is never written
    // over: the rows go on into "RECORD.db", the station is told, and the record is not archived
    // before the file is read again at a row or check (the day of "RECORD.db" is the file's).
    void loadRecordDate();
    const QString& recordDate() const { return recordDate_; }

    // One row "hh.mm.ss" / level name / remarks, and its report to the agent. A row the record cannot
    // take (a full disk, a record that cannot be opened) is held in memory with its time and written,
    // in order, with the next row or daily check that finds room; the log says when rows are held
    // and when they are written, and the station is told once (the station port's storeFault).
    // After a daily archive that failed, a row of the new day tries it again first. False while
    // rows are held (the station goes on either way).
    // `at` is when the row was made (now when invalid): a row handed over from another thread
    // keeps its own time and day, also when the day was archived meanwhile.
    bool insert(const QString& remarks, const QDateTime& at = QDateTime());
    // Rows made but not yet in "RECORD.db".
    int heldRows() const { return int(held_.size()); }
    // Tries the held rows again (after a daily archive that failed, the archive first) and a
    // "time.txt" not written yet; true when nothing is held. Cheap when nothing waits.
    bool writeHeldRows();
    // Deletes every row, the held ones with them.
    bool clear();
    // The daily check: when the date has changed since `recordDate()`, the record of that day goes
    // to "./RECORD/<recordDate>.db" (never over an existing archive), an empty record from
    // "RECORDNULL.db" takes its place, the new day is stored in "time.txt", and the temperatures
    // are archived. Nothing moves before the empty record and the new "time.txt" are made beside
    // their places: a record that cannot be moved, or a full disk, leaves the day as it is, to be
    // archived at the next row or check, as does a day whose held rows are not written yet (they
    // belong to it). Held rows of a later day go into that day's record: rows held over two
    // midnights make the middle day's archive too. True when the record was archived.
    bool checkDate();

    // Reads "count.txt" at the start (readCountFile, raised to `floor`). A file that is there and
    // cannot be read (an I/O error) holds totals this start does not know: the station is told, and
    // it is not written over (writeCounts refuses) before mergeStoredCounts() could read it.
    bool readCounts(int total[8], int ng[8], const CountFloor* floor);
    // While "count.txt" could not be read since the start: tries again, and once it can be, sets
    // the counters `total`/`ng` (which started from what readCounts gave) to what it holds plus
    // what was counted since. A camera whose counters went below their start (the totals reset
    // meanwhile) keeps its counters. False while it cannot be read.
    bool mergeStoredCounts(int total[8], int ng[8]);
    // Writes the production counters to "count.txt" (writeCountFile); the station is told when it
    // cannot be kept and when it is kept again, the log once a minute while it lasts.
    bool writeCounts(const int total[8], const int ng[8]);

    // Held rows beyond this many are dropped, oldest first, and the log counts them.
    static constexpr int kHeldLimit = 5000;

private:
    struct Row {
        QString day, time, level, remarks;
    };
    bool openRecord(QString* error);
    // Writes the held rows made on `upToDay` or before (all of them when empty), each into the
    // file of its day, in one transaction per file: all of those or none.
    bool writeHeld(const QString& upToDay = QString());
    // Rows [from, to) of held_ into `file` (RECORD.db or a day's archive); the cause when not.
    bool writeRows(const QString& file, int from, int to, QString* cause);
    // Where rows of `day` go: the day's archive when this record archived it, else RECORD.db.
    QString fileOfDay(const QString& day) const;
    // The day the record begins after recordDate_: the first day of a held row after it, or today.
    QString nextDay(const QString& today) const;
    // The record of `recordDate_` archived and `today` begun; false when it could not be.
    bool turnDay(const QString& today);
    bool archiveRecord(const QString& today);
    void writeDateFile();
    // A "time.txt" that could not be read at the start, read again; false while it still cannot be.
    bool rereadDate();
    QString connection_;
    QString recordDate_;
    QString temperatureDate_;  // the day of the temperature store's file
    QList<Row> held_;
    int dropped_ = 0;          // held rows dropped since the last write
    bool dayOwed_ = false;         // the date changed and the archive failed: tried at every row
    bool emptyRecordOwed_ = false; // the archive moved the record, and its empty one is not in place
    bool dateFileUnsaved_ = false; // "time.txt" does not hold recordDate_
    bool dateUnread_ = false;      // "time.txt" could not be read: the day of RECORD.db is unknown
    bool countsUnread_ = false;    // "count.txt" could not be read: its totals are unknown
    int countBase_[2][8] = {};     // the counters at the start while count.txt could not be read
    QMap<QString, QString> archived_;  // the days this record archived, and where
    KeepWatch keep_;
};

// "count.txt": per camera the results and the NG results, as 8 pairs "<total> <ng> " on one line.
// A total outside 0..100,000,000 or an NG count above 100,000,000 reads as 0.
// What the counters can be recovered from when the file is missing, cannot be read or does not
// hold 16 counts: per camera the results and NG results the statistics counted today (a floor:
// the counters never start below it, and never silently at 0).
struct CountFloor {
    int total[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    int ng[8] = {0, 0, 0, 0, 0, 0, 0, 0};
};
// False, with a log line, when the file is missing, could not be read or does not hold 16 counts:
// what could be read is taken, raised to `recovered` where that is higher, and a garbled file is
// kept aside. A whole file below `recovered` is taken as it is (the operator may have reset the
// totals today), with a log line.
// `unreadable` (when given) says the file is there and could not be read: what it holds is unknown.
bool readCountFile(const QString& file, int total[8], int ng[8], const CountFloor* recovered = nullptr,
                   bool* unreadable = nullptr);
// Written whole or not at all (the old file stays); false, with a log line and the cause in
// `error`, when it could not be. With `watch`, the station hears of it through the watch, and the
// log once a minute while it fails.
bool writeCountFile(const QString& file, const int total[8], const int ng[8], QString* error = nullptr,
                    KeepWatch* watch = nullptr);
