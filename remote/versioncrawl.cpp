// The version library's side that talks to the update server: the crawl of its directory listings
// and the download of one archive.
#include "remote/httpfetch.h"
#include "remote/updatepackage.h"
#include "remote/versiondownloaddialog.h"

#include <QDebug>
#include <QDomDocument>
#include <QDomElement>
#include <QFileInfo>

namespace {

constexpr int kTransferTimeoutMs = 3000;
constexpr int kListingGuardMs = 1000;
constexpr int kDownloadGuardMs = 30000;

} // namespace

void VersionDownloadDialog::fetchListing(const QString& url)
{
    if (fetched_.contains(url)) return;
    fetched_.insert(url);
    const HttpFetch got = httpGetBlocking(QUrl(url), kTransferTimeoutMs, kListingGuardMs);
    if (!got.finished) {
        reachable = false;
        qInfo() << "error";
        return;
    }
    if (!got.ok) return;
    reachable = true;
    const int nul = got.body.indexOf('\0');
    QString text = QString::fromUtf8(nul < 0 ? got.body : got.body.left(nul));
    text.remove(QStringLiteral("<hr>"));
    baseUrl = url;
    parseListingPage(text);
}

void VersionDownloadDialog::parseListingPage(const QString& text)
{
    QDomDocument doc;
    QString message;
    int line = 0;
    int column = 0;
    if (!doc.setContent(text.toLocal8Bit(), false, &message, &line, &column)) {
        qDebug().noquote() << QStringLiteral("Error: Parse error at line ") + QString::number(line) + QStringLiteral(", ") +
                                  QStringLiteral("column ") + QString::number(column) + QStringLiteral(": ") + message;
        return;
    }
    walkListing(doc.documentElement());
}

void VersionDownloadDialog::walkListing(const QDomElement& element)
{
    for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        if (child.tagName() != QLatin1String("body")) continue;
        QStringList tokens;
        for (const QString& part : child.text().split(QLatin1Char('/')))
            tokens += part.split(QStringLiteral("\r\n"));
        if (tokens.size() < 2) continue;

        QStringList names;
        QStringList urls;
        for (int i = 0; i + 1 < tokens.size(); ++i) {
            for (const char* suffix : {"gz", "tar", "rar"}) {
                const int at = tokens[i].lastIndexOf(QLatin1Char('.') + QLatin1String(suffix));
                if (at < 0) continue;
                const QString candidate = tokens[i].left(at + 1 + int(qstrlen(suffix)));
                if (candidate.startsWith(QLatin1String("V17")) || candidate.startsWith(QLatin1String("v17"))) {
                    names.append(candidate);
                    urls.append(baseUrl + candidate);
                }
            }
        }
        if (!names.isEmpty()) {
            versionGroups.append(qMakePair(names, urls));
            return;
        }

        for (int i = 1; i + 1 < tokens.size(); ++i) {
            if (!tokens[i].startsWith(QLatin1Char(' '))) continue;
            const QString dir = tokens[i - 1];
            if (!dir.contains(QLatin1Char('V'))) {
                const QString url = rootUrl_ + dir + QLatin1Char('/');
                if (fetched_.contains(url)) continue;
                directoryNames.append(dir);
                fetchListing(url);
            }
            if (dir == QLatin1String("V17")) fetchListing(baseUrl + dir + QLatin1Char('/'));
        }
    }
}

bool VersionDownloadDialog::downloadVersion(const QString& name)
{
    QString url;
    for (const auto& group : versionGroups) {
        const int k = group.first.indexOf(name);
        if (k >= 0) {
            url = group.second.value(k);
            break;
        }
    }
    const QString package = updatepackage::packageName(name);
    if (url.isEmpty() || package.isEmpty()) return false;

    const QString path = updatepackage::installDir() + QLatin1Char('/') + package;
    // The package arrives beside the installation, not in it: the backup must not carry it.
    updatepackage::PendingPackage pending(path, QFileInfo(updatepackage::installDir()).absolutePath());
    if (!pending.open()) {
        qInfo() << "path error";
        return false;
    }
    // The body goes to disk as it arrives, up to the bound; nothing of it is taken before the
    // whole package has been checked.
    const HttpDownload got = httpDownloadBlocking(QUrl(url), kTransferTimeoutMs, kDownloadGuardMs, updatepackage::maxPackageBytes(),
                                                  [&pending](const char* data, qint64 n) { return pending.write(data, n); });
    if (!got.finished) {
        qInfo() << "error";
        return false;
    }
    if (!got.ok) {
        if (got.tooLarge)
            qInfo() << "package refused: more than" << updatepackage::maxPackageBytes() << "bytes";
        else
            qInfo().noquote() << "package refused:" << got.bytes << "bytes of" << got.declaredLength << got.error;
        return false;
    }
    QString why;
    if (!pending.check(&why)) {
        qInfo().noquote() << "package refused:" << name << why;
        return false;
    }

    // Backup first; earlier backups and packages go only once the new package is safely stored,
    // so a failed backup or a full disk leaves every earlier backup and package in place.
    QString backup;
    if (!updatepackage::backupInstallation(&backup)) return false;
    if (!pending.place()) return false;
    if (!backup.isEmpty()) updatepackage::removeOldBackups(backup);
    updatepackage::removeOldPackages(path);
    return true;
}
