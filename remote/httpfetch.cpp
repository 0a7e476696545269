/*
 * Completes an HTTP GET before returning, by running a local event loop that quits when the reply
 * finishes or a one-shot guard timer fires. The first variant reads the whole body after the reply
 * has ended; the second hands it to the caller's sink while it arrives and can end the loop early.
 * Manager, loop and timer are locals of each call, and the reply is deleted before they go.
 */
#include "remote/httpfetch.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

HttpFetch httpGetBlocking(const QUrl& url, int transferTimeoutMs, int guardMs)
{
    HttpFetch result;
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setTransferTimeout(transferTimeoutMs);
    QNetworkReply* reply = manager.get(request);
    QEventLoop loop;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    guard.start(guardMs);
    // A reply that has already finished will not signal again, so exec would then sit until the
    // guard fired.
    if (!reply->isFinished()) loop.exec();
    result.finished = reply->isFinished();
    if (!result.finished) {
        // A late answer must not land in a loop and a manager that are gone.
        QObject::disconnect(reply, nullptr, &loop, nullptr);
        reply->abort();
    } else if (reply->error() == QNetworkReply::NoError) {
        result.ok = true;
        result.body = reply->readAll();
    }
    delete reply;
    return result;
}

HttpDownload httpDownloadBlocking(const QUrl& url, int transferTimeoutMs, int guardMs, qint64 maxBytes,
                                  const std::function<bool(const char*, qint64)>& sink)
{
    HttpDownload result;
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setTransferTimeout(transferTimeoutMs);
    QNetworkReply* reply = manager.get(request);
    // Qt keeps no more than this in its own buffer: what it holds is drained on every readyRead.
    reply->setReadBufferSize(256 * 1024);
    QEventLoop loop;
    QTimer guard;
    guard.setSingleShot(true);
    QByteArray chunk(64 * 1024, Qt::Uninitialized);
    bool stop = false;
    const auto drain = [&] {
        while (!stop) {
            const qint64 n = reply->read(chunk.data(), chunk.size());
            if (n <= 0) return;
            // The piece that would cross the bound is refused whole: with maxBytes 100000 and
            // 65536 bytes taken, a piece of 40000 sets tooLarge and bytes stays at 65536.
            if (result.bytes + n > maxBytes) {
                result.tooLarge = true;
            } else if (!sink(chunk.constData(), n)) {
                result.writeFailed = true;
            } else {
                result.bytes += n;
                continue;
            }
            stop = true;
            loop.quit();
        }
    };
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, drain);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    guard.start(guardMs);
    if (!reply->isFinished()) loop.exec();
    QObject::disconnect(reply, nullptr, &loop, nullptr);
    // Bytes still buffered when the loop ended are taken here; after an early stop the sink is not
    // called again.
    if (!stop) drain();
    result.finished = reply->isFinished() || stop;
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid()) result.declaredLength = length.toLongLong();
    if (stop || !reply->isFinished()) {
        reply->abort();
    } else if (reply->error() != QNetworkReply::NoError) {
        result.error = reply->errorString();
    } else {
        // Without a declared length an end without error is enough; with 1000 declared and 990
        // taken, ok stays false.
        result.ok = !stop && (result.declaredLength < 0 || result.declaredLength == result.bytes);
    }
    delete reply;
    return result;
}
