#include "station/operationrecord.h"

#include "app/languagetable.h"
#include "app/storefiles.h"
#include "stats/dayarchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>
#include <QtDebug>

#include <cerrno>
#include <cstdio>
#include <memory>

namespace {

const QString kRecordFile = QStringLiteral("RECORD.db");
const QString kEmptyRecordFile = QStringLiteral("RECORDNULL.db");
const QString kDateFile = QStringLiteral("time.txt");
const QString kCountFile = QStringLiteral("count.txt");
const QString kArchiveFolder = QStringLiteral("./RECORD");
constexpr int kMaxCount = 100000000;

QString levelName(int level)
{
    const int row = level == 2 ? 154 : level == 1 ? 155 : 156;
    return LanguageTable[row * kLanguageCount + languageIndex];
}

}  // namespace

OperationRecord::OperationRecord(const QString& connection) : connection_(connection) {}

void OperationRecord::loadRecordDate()
{
    QByteArray bytes;
    QString cause;
    if (readSmallFile(kDateFile, 64, &bytes, &cause) == SmallFile::Unreadable) {
        // Today's date written over it would file the day that RECORD.db holds under today.
        recordDate_ = now().date().toString(QStringLiteral("yyyy-MM-dd"));
        dateUnread_ = true;
        if (keep_.logDue(kDateFile, cause))
            qWarning().noquote() << "record: cannot read" << kDateFile << ":" << cause
                                 << "- the rows go on into" << kRecordFile << ", archived once it can be read";
        keep_.failed(kDateFile, QStringLiteral("cannot be read: ") + cause);
        return;
    }
    recordDate_ = QString::fromLatin1(bytes.simplified().split(' ').value(0));
    // An empty "time.txt" would name the archive "./RECORD/.db" and replace it every day.
    if (recordDate_.isEmpty()) {
        recordDate_ = now().date().toString(QStringLiteral("yyyy-MM-dd"));
        writeDateFile();
    }
}

bool OperationRecord::rereadDate()
{
    if (!dateUnread_) return true;
    QByteArray bytes;
    QString cause;
    if (readSmallFile(kDateFile, 64, &bytes, &cause) == SmallFile::Unreadable) {
        if (keep_.logDue(kDateFile, cause)) qWarning().noquote() << "record: cannot read" << kDateFile << ":" << cause;
        keep_.failed(kDateFile, QStringLiteral("cannot be read: ") + cause);
        return false;
    }
    dateUnread_ = false;
    const QString stored = QString::fromLatin1(bytes.simplified().split(' ').value(0));
    if (stored.isEmpty()) {
        // Nothing to keep in it: today's, as at a start without it.
        writeDateFile();
        return true;
    }
    if (stored != recordDate_)
        qWarning().noquote() << "record:" << kDateFile << "is read again:" << kRecordFile << "holds the day" << stored;
    recordDate_ = stored;
    keep_.kept(kDateFile);
    return true;
}

void OperationRecord::writeDateFile()
{
    QString cause;
    dateFileUnsaved_ = !writeFileWhole(kDateFile, recordDate_.toLatin1(), &cause);
    if (!dateFileUnsaved_) {
        keep_.kept(kDateFile);
        return;
    }
    // Tried again at every row and check: a restart that read the old date would file this day's
    // rows under it.
    if (keep_.logDue(kDateFile, cause)) qWarning().noquote() << "record: cannot write" << kDateFile << ":" << cause;
    keep_.failed(kDateFile, cause);
}

bool OperationRecord::openRecord(QString* error)
{
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    if (!db.isValid()) {
        *error = QStringLiteral("no connection %1").arg(connection_);
        return false;
    }
    if (db.isOpen()) return true;
    if (!QFileInfo::exists(kRecordFile)) {
        // A missing record is the start-up's to restore, but for the empty one the archive owes.
        if (!emptyRecordOwed_) {
            *error = QStringLiteral("it is missing");
            return false;
        }
        if (!copyStoreAtomically(kEmptyRecordFile, kRecordFile, error)) return false;
        emptyRecordOwed_ = false;
        qWarning().noquote() << "record:" << kRecordFile << "started from" << kEmptyRecordFile;
    }
    db.setDatabaseName(kRecordFile);
    if (db.open()) return true;
    *error = db.lastError().text();
    return false;
}

bool OperationRecord::insert(const QString& remarks, const QDateTime& madeAt)
{
    const QDateTime at = madeAt.isValid() ? madeAt : now();
    const Row row{at.date().toString(QStringLiteral("yyyy-MM-dd")), at.time().toString(QStringLiteral("hh.mm.ss")),
                  levelName(loginLevel()), remarks};
    if (report) {
        QJsonObject json;
        json.insert(QStringLiteral("recordtime"), row.time);
        json.insert(QStringLiteral("recordpassword"), row.level);
        json.insert(QStringLiteral("remarks"), row.remarks);
        report(json);
    }
    // An alarm on a full disk is exactly what must not vanish: the row waits for room.
    held_.append(row);
    if (held_.size() > kHeldLimit) {
        held_.removeFirst();
        if (dropped_++ == 0)
            qCritical().noquote() << "record: more than" << kHeldLimit << "rows wait for" << kRecordFile
                                  << "- the oldest are dropped";
    }
    return writeHeldRows();
}

bool OperationRecord::writeHeldRows()
{
    const bool dateKnown = rereadDate();
    if (dateFileUnsaved_) writeDateFile();
    if (held_.isEmpty()) return true;
    // A day whose archive failed is archived before a row of the next day goes in.
    const QString today = now().date().toString(QStringLiteral("yyyy-MM-dd"));
    if (dateKnown && dayOwed_ && today != recordDate_) return turnDay(today) && held_.isEmpty();
    return writeHeld();
}

QString OperationRecord::fileOfDay(const QString& day) const
{
    // A row made before midnight and handed over after the day was archived belongs to that day.
    if (day < recordDate_) {
        const auto it = archived_.constFind(day);
        if (it != archived_.constEnd() && QFileInfo::exists(it.value())) return it.value();
    }
    return kRecordFile;
}

QString OperationRecord::nextDay(const QString& today) const
{
    QString next = today;
    for (const Row& row : held_)
        if (row.day > recordDate_ && row.day < next) next = row.day;
    return next;
}

bool OperationRecord::writeRows(const QString& file, int from, int to, QString* cause)
{
    std::unique_ptr<StoreConnection> archive;
    QSqlDatabase db;
    if (file == kRecordFile) {
        if (!openRecord(cause)) {
            *cause = QStringLiteral("cannot open: ") + *cause;
            return false;
        }
        db = QSqlDatabase::database(connection_, false);
    } else {
        archive = std::make_unique<StoreConnection>(storeUri(file));
        db = archive->db();
        if (!db.open()) {
            *cause = QStringLiteral("cannot open: ") + db.lastError().text();
            return false;
        }
    }
    if (!db.transaction()) {
        *cause = db.lastError().text();
    } else {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("INSERT INTO RECORD(recordtime, recordpassword, remarks) VALUES(?, ?, ?)"));
        for (int i = from; i < to; ++i) {
            q.addBindValue(held_.at(i).time);
            q.addBindValue(held_.at(i).level);
            q.addBindValue(held_.at(i).remarks);
            if (!q.exec()) {
                *cause = q.lastError().text();
                break;
            }
        }
        q.finish();
        if (cause->isEmpty() && !db.commit()) *cause = db.lastError().text();
        if (!cause->isEmpty()) db.rollback();
    }
    // Opened again at the next try: a connection that found its file read-only stays read-only.
    if (!cause->isEmpty() && !archive) db.close();
    return cause->isEmpty();
}

bool OperationRecord::writeHeld(const QString& upToDay)
{
    int rows = 0;
    while (rows < held_.size() && (upToDay.isEmpty() || held_.at(rows).day <= upToDay)) ++rows;
    int written = 0;
    bool ok = true;
    while (written < rows) {
        const QString file = fileOfDay(held_.at(written).day);
        int end = written + 1;
        while (end < rows && fileOfDay(held_.at(end).day) == file) ++end;
        // What the operator is told of: the record, or the archived day a late row belongs to.
        const QString key = file == kRecordFile ? kRecordFile : QStringLiteral("RECORD/%1.db").arg(held_.at(written).day);
        QString cause;
        if (!writeRows(file, written, end, &cause)) {
            if (keep_.logDue(key, cause))
                qWarning().noquote() << "record: row not written to" << key << ":" << cause
                                     << "- held in memory and written when it can be";
            keep_.failed(key, cause);
            ok = false;
            break;
        }
        if (file != kRecordFile)
            qInfo().noquote() << "record:" << end - written << "rows of" << held_.at(written).day
                              << "made before its archive written to" << key;
        else if (keep_.failing(key) || dropped_)
            qWarning().noquote() << "record:" << end - written << "held rows written to" << key
                                 << (dropped_ ? QStringLiteral("(%1 dropped)").arg(dropped_) : QString());
        dropped_ = 0;
        keep_.kept(key);
        written = end;
    }
    held_.erase(held_.begin(), held_.begin() + written);
    return ok;
}

bool OperationRecord::clear()
{
    QString cause;
    if (!openRecord(&cause)) return false;
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    if (!q.exec(QStringLiteral("DELETE FROM RECORD"))) return false;
    held_.clear();
    return true;
}

bool OperationRecord::checkDate()
{
    const QString today = now().date().toString(QStringLiteral("yyyy-MM-dd"));
    // A record whose day could not be read is not archived under a guess.
    const bool archived = rereadDate() && today != recordDate_ ? turnDay(today) : (writeHeld(), false);
    if (dateFileUnsaved_) writeDateFile();
    // The temperatures follow on their own: a record that could not be archived must not hold
    // them back, and a temperature archive that failed is tried again at the next check.
    if (temperatureDate_.isEmpty()) temperatureDate_ = recordDate_;
    if (today != temperatureDate_ && archiveTemperatures && archiveTemperatures(temperatureDate_)) temperatureDate_ = today;
    return archived;
}

bool OperationRecord::turnDay(const QString& today)
{
    // One day at a time: rows held over two midnights make the middle day's record too.
    while (recordDate_ != today) {
        // Held rows go into the day they were made in; while they cannot, that day is not archived.
        if (!writeHeld(recordDate_)) {
            if (!dayOwed_)
                qWarning().noquote() << "record: the record of" << recordDate_ << "is archived once its held rows are written";
            dayOwed_ = true;
            return false;
        }
        dayOwed_ = true;
        // A record that cannot be archived takes the later days' rows too: in the old day's file
        // they are kept, in memory they would not be.
        if (!archiveRecord(nextDay(today))) {
            writeHeld();
            return false;
        }
    }
    dayOwed_ = false;
    writeHeld();
    return true;
}

bool OperationRecord::archiveRecord(const QString& today)
{
    QSqlDatabase::database(connection_, false).close();
    // The new date goes in place with the archive, never before it: a restart that read the new
    // date beside the old day's record would file that day under the new one.
    PendingFile dateFile;
    QString archive, cause;
    // What the operator is told of: the day's archive that could not be made.
    const QString day = QStringLiteral("RECORD/%1.db").arg(recordDate_);
    if (!dateFile.write(kDateFile, today.toLatin1(), &cause) ||
        !archiveDayFile(kRecordFile, kArchiveFolder, recordDate_, kEmptyRecordFile, &archive, &cause, &dateFile)) {
        if (keep_.logDue(day, cause))
            qWarning().noquote() << "record: cannot archive" << kRecordFile << ":" << cause << "- the day stays in"
                                 << kRecordFile << "and is archived at the next row or check";
        keep_.failed(day, cause);
        return false;
    }
    keep_.kept(day);
    if (!archive.isEmpty()) archived_.insert(recordDate_, archive);
    qInfo().noquote() << "record: the record of" << recordDate_ << "is archived as" << archive;
    emptyRecordOwed_ = !QFileInfo::exists(kRecordFile);
    recordDate_ = today;
    dateFileUnsaved_ = !dateFile.committed();
    if (dateFileUnsaved_) writeDateFile();
    return true;
}

namespace {
QString countsText(const int total[8], const int ng[8])
{
    QStringList cameras;
    for (int c = 0; c < 8; ++c)
        if (total[c] || ng[c]) cameras << QStringLiteral("camera %1 %2/%3").arg(c + 1).arg(total[c]).arg(ng[c]);
    return cameras.isEmpty() ? QStringLiteral("none") : cameras.join(QStringLiteral(", "));
}

// The counters a damaged or missing file leaves are raised to what today's statistics counted.
void raiseToFloor(const QString& file, const QString& why, int total[8], int ng[8], const CountFloor* floor)
{
    if (floor)
        for (int c = 0; c < 8; ++c) {
            total[c] = qMax(total[c], floor->total[c]);
            ng[c] = qMax(ng[c], floor->ng[c]);
        }
    qWarning().noquote() << "record:" << file << why << "- the counters start from"
                         << (floor ? "what could be read and today's statistics:" : "what could be read:")
                         << "results/NG" << countsText(total, ng);
}
}  // namespace

bool readCountFile(const QString& file, int total[8], int ng[8], const CountFloor* recovered, bool* unreadable)
{
    for (int c = 0; c < 8; ++c) total[c] = ng[c] = 0;
    if (unreadable) *unreadable = false;
    QByteArray bytes;
    QString cause;
    const SmallFile read = readSmallFile(file, 4096, &bytes, &cause);
    if (read == SmallFile::Missing) {
        // Once the station has counted, the file is replaced whole and never removed: a missing
        // one lost the operator's totals and must not pass for a new station without a word.
        raiseToFloor(file, QStringLiteral("is missing"), total, ng, recovered);
        return false;
    }
    if (read == SmallFile::Unreadable) {
        if (unreadable) *unreadable = true;
        raiseToFloor(file, QStringLiteral("cannot be read: ") + cause, total, ng, recovered);
        return false;
    }
    const QList<QByteArray> words = bytes.simplified().split(' ');
    int numbers = 0;
    for (int i = 0; i < 16; ++i) {
        bool ok = false;
        const qlonglong v = words.value(i).toLongLong(&ok);
        if (!ok) continue;
        ++numbers;
        int& slot = i % 2 == 0 ? total[i / 2] : ng[i / 2];
        // A negative count is as impossible as one above the limit.
        slot = v < 0 || v > kMaxCount ? 0 : int(v);
    }
    if (numbers == 16) {
        if (recovered)
            for (int c = 0; c < 8; ++c)
                if (total[c] < recovered->total[c] || ng[c] < recovered->ng[c]) {
                    qWarning().noquote() << QStringLiteral("record: %1 holds fewer results than today's statistics "
                                                           "(results/NG %2 against %3): reset today, or counts were lost")
                                                .arg(file, countsText(total, ng), countsText(recovered->total, recovered->ng));
                    break;
                }
        return true;
    }
    // An empty or garbled file (a full disk, a cut) would be overwritten by the next count: it is
    // kept for the supplier.
    const QString kept = moveStoreAside(file);
    raiseToFloor(file,
                 QStringLiteral("holds %1 of 16 counts (kept as %2)")
                     .arg(numbers)
                     .arg(kept.isEmpty() ? QStringLiteral("(nothing)") : kept),
                 total, ng, recovered);
    return false;
}

bool writeCountFile(const QString& file, const int total[8], const int ng[8], QString* error, KeepWatch* watch)
{
    QByteArray line;
    for (int c = 0; c < 8; ++c) line += QByteArray::number(total[c]) + ' ' + QByteArray::number(ng[c]) + ' ';
    QString cause;
    if (!writeFileWhole(file, line, &cause)) {
        if (!watch || watch->logDue(file, cause))
            qWarning().noquote() << "record: cannot write" << file << ":" << cause << "- the previous counts stay in it";
        if (watch) watch->failed(file, cause);
        if (error) *error = cause;
        return false;
    }
    if (watch) watch->kept(file);
    return true;
}

bool OperationRecord::readCounts(int total[8], int ng[8], const CountFloor* floor)
{
    bool unreadable = false;
    const bool whole = readCountFile(kCountFile, total, ng, floor, &unreadable);
    countsUnread_ = unreadable;
    if (unreadable) {
        for (int c = 0; c < 8; ++c) {
            countBase_[0][c] = total[c];
            countBase_[1][c] = ng[c];
        }
        qWarning().noquote() << "record:" << kCountFile << "is not written over before it can be read";
        keep_.failed(kCountFile, QStringLiteral("cannot be read"));
    }
    return whole;
}

bool OperationRecord::mergeStoredCounts(int total[8], int ng[8])
{
    if (!countsUnread_) return true;
    QByteArray bytes;
    QString cause;
    if (readSmallFile(kCountFile, 4096, &bytes, &cause) == SmallFile::Unreadable) {
        if (keep_.logDue(kCountFile, cause)) qWarning().noquote() << "record: cannot read" << kCountFile << ":" << cause;
        return false;
    }
    int stored[2][8];
    bool unreadable = false;
    readCountFile(kCountFile, stored[0], stored[1], nullptr, &unreadable);
    if (unreadable) return false;
    countsUnread_ = false;
    for (int c = 0; c < 8; ++c) {
        const int since[2] = {total[c] - countBase_[0][c], ng[c] - countBase_[1][c]};
        // Counters below their start were reset by the operator: the file's totals are not wanted.
        if (since[0] < 0 || since[1] < 0) continue;
        total[c] = qMin(stored[0][c] + since[0], kMaxCount);
        ng[c] = qMin(stored[1][c] + since[1], kMaxCount);
    }
    qInfo().noquote() << "record:" << kCountFile << "is read again; the counters are what it holds and what was counted since:"
                      << "results/NG" << countsText(total, ng);
    return true;
}

bool OperationRecord::writeCounts(const int total[8], const int ng[8])
{
    // Its totals are not known yet: written over, they would be lost.
    if (countsUnread_) return false;
    return writeCountFile(kCountFile, total, ng, nullptr, &keep_);
}
