// Camera view: camera order by saved serial numbers, and the per-view ignore-mask files.
#include "view/cammerwidget.h"
#include "app/stationport.h"

#include "app/systemparams.h"
#include "camera/cameraregistry.h"
#include "inspection/stationhooks.h"
#include "view/viewglobals.h"

#include <QDebug>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <cstring>

namespace {
// The camera-serial database's connection, opened by the main window.
const char* const kSerialConnection = "dbT";

QString slotText(int slot)
{
    const char* s = cameraSerialNumbers[slot];
    return QString::fromLatin1(s, int(strnlen(s, sizeof(cameraSerialNumbers[slot]))));
}

// Writes one position's serial; a missing row is added, so the order survives the next start.
// False, with SQLite's word in `cause`, when it could not.
bool writeSerialRow(QSqlQuery& q, int slot, QString* cause)
{
    const QString name = QStringLiteral("serialNB%1").arg(slot);
    q.prepare(QStringLiteral("update sysparam set value=:value where name=:name"));
    q.bindValue(QStringLiteral(":value"), slotText(slot));
    q.bindValue(QStringLiteral(":name"), name);
    bool ok = q.exec();
    if (ok && q.numRowsAffected() == 0) {
        q.prepare(QStringLiteral("insert into sysparam(name, value) values(:name, :value)"));
        q.bindValue(QStringLiteral(":name"), name);
        q.bindValue(QStringLiteral(":value"), slotText(slot));
        ok = q.exec();
    }
    if (!ok) *cause = QStringLiteral("%1: %2").arg(name, q.lastError().text());
    return ok;
}
} // namespace

bool CammerWidget::saveSerialNumbers(int cameras, const QVector<QByteArray>& serials, const int* order)
{
    for (auto& slot : cameraSerialNumbers) std::strcpy(slot, "0");
    const int views = std::max(0, std::min(cameras, 8));
    for (int k = 0; order && k < serials.size() && k < 8; ++k) {
        const int position = order[k];
        // A null serial: no view at k (an empty one is a camera without a name).
        if (serials[k].isNull() || position < 0 || position > 7) continue;
        // The serial is at most 95 characters: the record's name field is 96 bytes.
        const std::size_t n = std::min<std::size_t>(std::size_t(serials[k].size()), sizeof(cameraSerialNumbers[position]) - 1);
        std::memcpy(cameraSerialNumbers[position], serials[k].constData(), n);
        cameraSerialNumbers[position][n] = '\0';
    }
    // All eight or none, and recorded only once kept: an order half written would put the
    // cameras in a mixed order at the next start.
    QSqlDatabase db = QSqlDatabase::database(QString::fromLatin1(kSerialConnection), false);
    QString cause;
    if (!db.isOpen()) cause = QStringLiteral("not open");
    else if (!db.transaction()) cause = db.lastError().text();
    if (cause.isEmpty()) {
        QSqlQuery q(db);
        for (int i = 0; i < 8 && cause.isEmpty(); ++i) writeSerialRow(q, i, &cause);
        q.finish();
        if (cause.isEmpty() && !db.commit()) cause = db.lastError().text();
        if (!cause.isEmpty()) db.rollback();
    }
    if (!cause.isEmpty()) {
        qWarning().noquote() << "camera serials not saved in SN.db, the stored order stays:" << cause;
        stationPort().storeFault(QStringLiteral("SN.db"), cause);
        return false;
    }
    stationPort().storeFault(QStringLiteral("SN.db"), QString());
    for (int i = 0; i < views; ++i) stationPort().insertRecord(QStringLiteral("Save SN %1: %2").arg(i + 1).arg(slotText(i)));
    return true;
}

QByteArray CammerWidget::serial() const { return QByteArray(deviceName, int(strnlen(deviceName, sizeof deviceName))); }

void useSavedSerialsForCameraOrder()
{
    setSavedCameraNamesLoader([] {
        QStringList names;
        for (int i = 0; i < 8; ++i) names << slotText(i);
        return names;
    });
}

void CammerWidget::loadIgnoreMask()
{
    if (hasBuffers()) loadIgnoreMasks(buffers, cameraIndex);
}

void CammerWidget::saveIgnoreMask(int pass)
{
    if (!hasBuffers() || pass < 0 || pass >= buffers.passes) return;
    QString cause;
    ::saveIgnoreMask(buffers, cameraIndex, pass, &cause);
    reportStoredPicture(viewFilePath(cameraIndex, pass, QStringLiteral("ignorepoint.bmp")), cause);
}
