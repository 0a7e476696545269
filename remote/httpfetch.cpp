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
