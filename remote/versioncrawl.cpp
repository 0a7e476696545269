// The version library's side that talks to the update server: the crawl of its directory listings
// and the download of one archive.
#include "remote/httpfetch.h"
#include "remote/packagecheck.h"
#include "remote/packagewait.h"
#include "remote/updatepackage.h"
#include "remote/versiondownloaddialog.h"

#include <QDebug>
#include <QDomDocument>
#include <QDomElement>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <functional>

namespace {

constexpr int kTransferTimeoutMs = 3000;
constexpr int kListingGuardMs = 1000;
constexpr int kDownloadGuardMs = 30000;

} // namespace

void VersionDownloadDialog::noteBound(const char* which)
{
    // Once for each bound: a crawl that meets the depth bound again and again says so once.
    if (!boundsMet_.contains(QLatin1String(which))) qInfo() << "update server: listings followed no further:" << which << "bound reached";
    boundsMet_.insert(QLatin1String(which));
    stats_.bounded = true;
}

void VersionDownloadDialog::fetchListing(const QString& url)
{
    // One page at a time, each the next of a list the pages themselves extend, all in this one
    // event loop: a crawl that followed each directory from inside the wait for its parent page
    // would stack a loop (and its page) per level, without end on a server that always lists one
    // more.
    QNetworkAccessManager manager;
    QEventLoop loop;
    QTimer guard;
    guard.setSingleShot(true);
    QElapsedTimer clock;
    clock.start();
    QList<Pending> queue;
    QNetworkReply* reply = nullptr;
    QString replyUrl;
    int replyDepth = 0;
    qint64 received = 0;
    bool tooLarge = false;

    std::function<void()> next;
    const auto done = [&] {
        if (!reply) return;
        QNetworkReply* r = reply;
        reply = nullptr;
        guard.stop();
        r->disconnect(&loop);
        r->deleteLater();
        if (!r->isFinished() && !tooLarge) {
            r->abort();
            reachable = false;
            qInfo() << "error";
        } else if (tooLarge) {
            r->abort();
            noteBound("page size");
            qInfo() << "update server: listing of more than" << kMaxListingBytes << "bytes dropped:" << replyUrl;
        } else if (r->error() == QNetworkReply::NoError) {
            reachable = true;
            const QByteArray body = r->readAll();
            const int nul = body.indexOf('\0');
            QString text = QString::fromUtf8(nul < 0 ? body : body.left(nul));
            text.remove(QStringLiteral("<hr>"));
            baseUrl = replyUrl;
            depth_ = replyDepth;
            found_.clear();
            parseListingPage(text);
            // Depth first, in the order the page names them: before what earlier pages named.
            for (int i = found_.size() - 1; i >= 0; --i) queue.prepend(found_[i]);
            found_.clear();
        }
        QTimer::singleShot(0, &loop, next);
    };
    const auto start = [&](const QString& pageUrl, int depth) {
        fetched_.insert(pageUrl);
        ++stats_.listings;
        stats_.deepest = qMax(stats_.deepest, depth);
        QNetworkRequest request{QUrl(pageUrl)};
        request.setTransferTimeout(kTransferTimeoutMs);
        reply = manager.get(request);
        // Qt reads ahead of this thread into the reply's own buffer: a page without end filled
        // tens of megabytes before a busy window's thread saw the size. Bounded well past the page
        // bound, so that a page over it still shows as one before the reading stops.
        reply->setReadBufferSize(2 * kMaxListingBytes);
        replyUrl = pageUrl;
        replyDepth = depth;
        received = 0;
        tooLarge = false;
        const auto measure = [&](qint64 got) {
            received = qMax(received, got);
            if (received > kMaxListingBytes && !tooLarge) {
                tooLarge = true;
                done();
            }
        };
        QObject::connect(reply, &QNetworkReply::downloadProgress, &loop, [measure](qint64 got, qint64) { measure(got); });
        // The progress signal is choked to a few a second, and a full buffer stops the reading:
        // what the buffer holds is looked at as it comes too.
        QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&, measure] {
            if (reply) measure(reply->bytesAvailable());
        });
        QObject::connect(reply, &QNetworkReply::finished, &loop, done);
        guard.start(kListingGuardMs);
    };
    next = [&] {
        while (!queue.isEmpty()) {
            if (clock.elapsed() > kCrawlMs) {
                noteBound("time");
                break;
            }
            if (stats_.listings >= kMaxListings) {
                noteBound("count");
                break;
            }
            const Pending p = queue.takeFirst();
            QString pageUrl = p.directory;
            if (p.depth > 0) pageUrl = (p.belowLastPage ? baseUrl : rootUrl_) + p.directory + QLatin1Char('/');
            if (fetched_.contains(pageUrl)) continue;
            if (p.depth > kMaxDepth) {
                noteBound("depth");
                continue;
            }
            if (!p.belowLastPage && p.depth > 0) directoryNames.append(p.directory);
            start(pageUrl, p.depth);
            return;
        }
        loop.quit();
    };
    QObject::connect(&guard, &QTimer::timeout, &loop, done);
    queue.append(Pending{url, false, 0});
    next();
    if (reply) loop.exec();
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
                if (!candidate.startsWith(QLatin1String("V17")) && !candidate.startsWith(QLatin1String("v17"))) continue;
                if (versionCount_ >= kMaxVersions) {
                    noteBound("version");
                    continue;
                }
                ++versionCount_;
                names.append(candidate);
                urls.append(baseUrl + candidate);
            }
        }
        if (!names.isEmpty()) {
            versionGroups.append(qMakePair(names, urls));
            return;
        }

        for (int i = 1; i + 1 < tokens.size(); ++i) {
            if (!tokens[i].startsWith(QLatin1Char(' '))) continue;
            const QString dir = tokens[i - 1];
            if (!dir.contains(QLatin1Char('V'))) found_.append(Pending{dir, false, depth_ + 1});
            if (dir == QLatin1String("V17")) found_.append(Pending{dir, true, depth_ + 1});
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
    refusal_.clear();
    if (url.isEmpty() || package.isEmpty()) return false;
    // A package that cannot be checked is never taken: nothing is fetched for it, and the
    // operator is told why.
    if (updatepackage::packageKind(package) == updatepackage::PackageKind::Unknown) {
        qInfo().noquote() << "package refused:" << name << "a package of this kind cannot be checked";
        refusal_ = updatepackage::uncheckableKindText();
        return false;
    }

    const QString path = updatepackage::installDir() + QLatin1Char('/') + package;
    updatepackage::PendingPackage pending(path);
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
    // The check reads the whole package and what it unpacks to: off the window's thread, with a
    // way for the operator to give up on it.
    QString why;
    const updatepackage::Waited checked =
        updatepackage::runWhileWaiting([&](const std::atomic<bool>& cancel) { return pending.check(&why, &cancel); });
    if (checked != updatepackage::Waited::Done) {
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
