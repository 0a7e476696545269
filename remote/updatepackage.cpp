#include "remote/updatepackage.h"

#include "platform/overrides.h"
#include "platform/shellrunner.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace updatepackage {

namespace {
const QString kPackageStem = QStringLiteral("newupdate");
}

QString installDir() { return QDir::cleanPath(overrides::installDir()); }

bool backupInstallation(QString* archive)
{
    archive->clear();
    const QFileInfo install(installDir());
    if (!install.isDir()) return true;
    const QString parent = install.absolutePath();
    const QString name = install.fileName();
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-hh:mm:ss"));
    const QString target = QStringLiteral("%1/%2-%3.tar.gz").arg(parent, name, stamp);
    const int status = ShellRunner::instance().run(
        QStringLiteral("cd %1 && tar -zcvf %2 %3").arg(shellQuote(parent), shellQuote(target), shellQuote(name)));
    // tar ends with 1 when a file changed while it was read (the station's own log, say): the
    // archive is complete all the same. 2 and above, or no archive, is a failed backup.
    const QFileInfo made(target);
    if (status < 0 || status > 1 || !made.isFile() || made.size() == 0) {
        qInfo() << "backup failed" << status << target;
        return false;
    }
    *archive = target;
    return true;
}

void removeOldBackups(const QString& keep)
{
    const QFileInfo install(installDir());
    const QDir parent(install.absolutePath());
    if (!parent.exists()) return;
    const QString prefix = install.fileName() + QLatin1Char('-');
    for (const QFileInfo& e : parent.entryInfoList(QDir::Files | QDir::System | QDir::Hidden)) {
        const QString n = e.fileName();
        if (n.contains(QLatin1String(".tar.gz")) && n.startsWith(prefix) && e.absoluteFilePath() != QFileInfo(keep).absoluteFilePath())
            QFile::remove(e.absoluteFilePath());
    }
}

void removeOldPackages(const QString& keep)
{
    const QDir dir(installDir());
    if (!dir.exists()) return;
    for (const QFileInfo& e : dir.entryInfoList(QDir::Files | QDir::System | QDir::Hidden)) {
        if (e.fileName().section(QLatin1Char('.'), 0, 0) == kPackageStem && e.absoluteFilePath() != QFileInfo(keep).absoluteFilePath())
            QFile::remove(e.absoluteFilePath());
    }
}

int storeWhole(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return -1;
    // A full disk writes fewer bytes than asked; a package cut short would be installed at the
    // next start, so anything short of all of it is thrown away.
    const qint64 written = file.write(bytes);
    if (written != bytes.size()) {
        qInfo() << "package write failed" << written << "of" << bytes.size() << file.errorString();
        file.cancelWriting();
        file.commit();
        return -2;
    }
    if (!file.commit()) {
        qInfo() << "package write failed" << file.errorString();
        return -2;
    }
    return 0;
}

QString packageName(const QString& versionName)
{
    int at = -1;
    for (const char* s : {"gz", "tar", "rar"}) {
        const int i = versionName.indexOf(QLatin1String(s));
        if (i >= 0 && (at < 0 || i < at)) at = i;
    }
    if (at < 1) return QString();
    return kPackageStem + versionName.mid(at - 1);
}

} // namespace updatepackage
