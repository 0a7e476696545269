#include "station/operationrecord.h"

#include "app/languagetable.h"
#include "app/storefiles.h"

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

namespace {

const QString kRecordFile = QStringLiteral("RECORD.db");
const QString kEmptyRecordFile = QStringLiteral("RECORDNULL.db");
const QString kDateFile = QStringLiteral("time.txt");
const QString kArchiveFolder = QStringLiteral("./RECORD");
constexpr int kMaxCount = 100000000;

QString levelName(int level)
{
    const int row = level == 2 ? 154 : level == 1 ? 155 : 156;
    return LanguageTable[row * kLanguageCount + languageIndex];
}

// "./RECORD/<day>.db", or "<day>_1.db", "<day>_2.db" ... when the clock was set back and that day
// was archived already: an archive is never replaced.
QString freeArchiveName(const QString& day)
{
    const QString base = QDir(kArchiveFolder).absoluteFilePath(day);
    QString name = base + QStringLiteral(".db");
    for (int n = 1; QFileInfo::exists(name); ++n) name = QStringLiteral("%1_%2.db").arg(base).arg(n);
    return name;
}

}  // namespace

OperationRecord::OperationRecord(const QString& connection) : connection_(connection) {}

void OperationRecord::loadRecordDate()
{
    QFile file(kDateFile);
    if (file.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> words = file.read(64).simplified().split(' ');
        recordDate_ = QString::fromLatin1(words.value(0));
    }
    // An empty "time.txt" would name the archive "./RECORD/.db" and replace it every day.
    if (recordDate_.isEmpty()) {
        recordDate_ = now().date().toString(QStringLiteral("yyyy-MM-dd"));
        QString cause;
        if (!writeFileWhole(kDateFile, recordDate_.toLatin1(), &cause))
            qWarning().noquote() << "record: cannot write" << kDateFile << ":" << cause;
    }
}

bool OperationRecord::openRecord()
{
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    if (!db.isValid()) return false;
    if (db.isOpen()) return true;
    // Never creates the file: a missing record is the start-up's to restore.
    if (!QFileInfo::exists(kRecordFile)) return false;
    db.setDatabaseName(kRecordFile);
    return db.open();
}

bool OperationRecord::insert(const QString& remarks)
{
    const Row row{now().time().toString(QStringLiteral("hh.mm.ss")), levelName(loginLevel()), remarks};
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
    return writeHeld();
}

bool OperationRecord::writeHeld()
{
    if (held_.isEmpty()) return true;
    QString cause;
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    if (!openRecord()) {
        cause = db.isValid() && db.lastError().isValid() ? db.lastError().text() : QStringLiteral("it cannot be opened");
    } else if (!db.transaction()) {
        cause = db.lastError().text();
    } else {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("INSERT INTO RECORD(recordtime, recordpassword, remarks) VALUES(?, ?, ?)"));
        for (const Row& row : qAsConst(held_)) {
            q.addBindValue(row.time);
            q.addBindValue(row.level);
            q.addBindValue(row.remarks);
            if (!q.exec()) {
                cause = q.lastError().text();
                break;
            }
        }
        q.finish();
        if (cause.isEmpty() && !db.commit()) cause = db.lastError().text();
        if (!cause.isEmpty()) db.rollback();
    }
    if (!cause.isEmpty()) {
        if (!heldLogged_)
            qWarning().noquote() << "record: row not written to" << kRecordFile << ":" << cause
                                 << "- held in memory and written when it can be";
        heldLogged_ = true;
        return false;
    }
    if (heldLogged_)
        qWarning().noquote() << "record:" << held_.size() << "held rows written to" << kRecordFile
                             << (dropped_ ? QStringLiteral("(%1 dropped)").arg(dropped_) : QString());
    held_.clear();
    dropped_ = 0;
    heldLogged_ = false;
    return true;
}

bool OperationRecord::clear()
{
    if (!openRecord()) return false;
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    if (!q.exec(QStringLiteral("DELETE FROM RECORD"))) return false;
    held_.clear();
    return true;
}

bool OperationRecord::checkDate()
{
    const QString today = now().date().toString(QStringLiteral("yyyy-MM-dd"));
    bool archived = false;
    // Held rows go into the day they were made in; while they cannot, that day is not archived.
    const bool written = writeHeld();
    if (today != recordDate_) {
        if (written) archived = archiveRecord(today);
        else qWarning().noquote() << "record: the record of" << recordDate_ << "is archived once its" << held_.size()
                                  << "held rows are written";
    }
    // The temperatures follow on their own: a record that could not be archived must not hold
    // them back, and a temperature archive that failed is tried again at the next check.
    if (temperatureDate_.isEmpty()) temperatureDate_ = recordDate_;
    if (today != temperatureDate_ && archiveTemperatures && archiveTemperatures(temperatureDate_)) temperatureDate_ = today;
    return archived;
}

bool OperationRecord::archiveRecord(const QString& today)
{
    QSqlDatabase::database(connection_, false).close();
    QDir().mkpath(kArchiveFolder);
    const QString archive = freeArchiveName(recordDate_);
    // The day's record moves whole (a rename), with a journal it may have left beside it; the empty
    // record then takes its place by the stores' atomic copy, never over a live journal. A record
    // that cannot be moved stays as it is, written on, and is archived at the next check: the empty
    // record over it would lose the day.
    if (QFileInfo::exists(kRecordFile) &&
        ::rename(QFile::encodeName(kRecordFile).constData(), QFile::encodeName(archive).constData()) != 0) {
        qWarning().noquote() << "record: cannot archive" << kRecordFile << "as" << archive << ":" << qt_error_string(errno)
                             << "- the day stays in" << kRecordFile << "and is archived at the next check";
        return false;
    }
    QFile::rename(kRecordFile + QStringLiteral("-journal"), archive + QStringLiteral("-journal"));
    qInfo().noquote() << "record: the record of" << recordDate_ << "is archived as" << archive;
    if (!copyStoreAtomically(kEmptyRecordFile, kRecordFile))
        qWarning().noquote() << "record: cannot start an empty record from" << kEmptyRecordFile;

    recordDate_ = today;
    QString cause;
    if (!writeFileWhole(kDateFile, recordDate_.toLatin1(), &cause))
        qWarning().noquote() << "record: cannot write" << kDateFile << ":" << cause;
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

bool readCountFile(const QString& file, int total[8], int ng[8], const CountFloor* recovered)
{
    for (int c = 0; c < 8; ++c) total[c] = ng[c] = 0;
    QFile f(file);
    if (!f.exists()) {
        // Once the station has counted, the file is replaced whole and never removed: a missing
        // one lost the operator's totals and must not pass for a new station without a word.
        raiseToFloor(file, QStringLiteral("is missing"), total, ng, recovered);
        return false;
    }
    if (!f.open(QIODevice::ReadOnly)) {
        raiseToFloor(file, QStringLiteral("cannot be read: ") + f.errorString(), total, ng, recovered);
        return false;
    }
    const QList<QByteArray> words = f.read(4096).simplified().split(' ');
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

bool writeCountFile(const QString& file, const int total[8], const int ng[8])
{
    QByteArray line;
    for (int c = 0; c < 8; ++c) line += QByteArray::number(total[c]) + ' ' + QByteArray::number(ng[c]) + ' ';
    QString cause;
    if (!writeFileWhole(file, line, &cause)) {
        qWarning().noquote() << "record: cannot write" << file << ":" << cause << "- the previous counts stay in it";
        return false;
    }
    return true;
}
