#include "station/operationrecord.h"

#include "app/languagetable.h"
#include "app/storefiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>
#include <QVariant>
#include <QtDebug>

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
        QSaveFile out(kDateFile);
        if (!out.open(QIODevice::WriteOnly) || out.write(recordDate_.toLatin1()) < 0 || !out.commit())
            qWarning().noquote() << "record: cannot write" << kDateFile;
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
    if (!openRecord()) return false;
    const QString time = now().time().toString(QStringLiteral("hh.mm.ss"));
    const QString level = levelName(loginLevel());
    if (report) {
        QJsonObject row;
        row.insert(QStringLiteral("recordtime"), time);
        row.insert(QStringLiteral("recordpassword"), level);
        row.insert(QStringLiteral("remarks"), remarks);
        report(row);
    }
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.prepare(QStringLiteral("INSERT INTO RECORD(recordtime, recordpassword, remarks) VALUES(?, ?, ?)"));
    q.addBindValue(time);
    q.addBindValue(level);
    q.addBindValue(remarks);
    if (!q.exec()) {
        qWarning().noquote() << "record: row not written:" << q.lastError().text();
        return false;
    }
    return true;
}

bool OperationRecord::clear()
{
    if (!openRecord()) return false;
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    return q.exec(QStringLiteral("DELETE FROM RECORD"));
}

bool OperationRecord::checkDate()
{
    const QString today = now().date().toString(QStringLiteral("yyyy-MM-dd"));
    if (today == recordDate_) return false;

    QSqlDatabase::database(connection_, false).close();
    QDir().mkpath(kArchiveFolder);
    const QString archive = freeArchiveName(recordDate_);
    // The day's record moves whole (a rename), with a journal it may have left beside it; the empty
    // record then takes its place by the stores' atomic copy, never over a live journal.
    if (QFile::rename(kRecordFile, archive)) {
        QFile::rename(kRecordFile + QStringLiteral("-journal"), archive + QStringLiteral("-journal"));
        qInfo().noquote() << "record: the record of" << recordDate_ << "is archived as" << archive;
    } else {
        qWarning().noquote() << "record: cannot archive" << kRecordFile << "as" << archive;
    }
    if (!copyStoreAtomically(kEmptyRecordFile, kRecordFile))
        qWarning().noquote() << "record: cannot start an empty record from" << kEmptyRecordFile;

    if (archiveTemperatures) archiveTemperatures(recordDate_);

    recordDate_ = today;
    QSaveFile out(kDateFile);
    if (!out.open(QIODevice::WriteOnly) || out.write(recordDate_.toLatin1()) < 0 || !out.commit())
        qWarning().noquote() << "record: cannot write" << kDateFile;
    return true;
}

void readCountFile(const QString& file, int total[8], int ng[8])
{
    for (int c = 0; c < 8; ++c) total[c] = ng[c] = 0;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return;
    QTextStream in(&f);
    for (int c = 0; c < 8; ++c) {
        qlonglong t = 0, n = 0;
        in >> t >> n;
        total[c] = t < 0 || t > kMaxCount ? 0 : int(t);
        // A negative NG count is as impossible as a negative total.
        ng[c] = n < 0 || n > kMaxCount ? 0 : int(n);
    }
}

bool writeCountFile(const QString& file, const int total[8], const int ng[8])
{
    QByteArray line;
    for (int c = 0; c < 8; ++c) line += QByteArray::number(total[c]) + ' ' + QByteArray::number(ng[c]) + ' ';
    QSaveFile f(file);
    if (!f.open(QIODevice::WriteOnly) || f.write(line) != line.size() || !f.commit()) {
        qWarning().noquote() << "record: cannot write" << file;
        return false;
    }
    return true;
}
