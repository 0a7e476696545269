#pragma once
// A blocking HTTP GET on the GUI thread: the reply is awaited in a local event loop (so painting
// and timers go on) under a guard timer. The update download lists and fetches through it.
#include <QByteArray>
#include <QUrl>

#include <functional>

struct HttpFetch {
    bool finished = false; // the reply ended before the guard ran out
    bool ok = false;       // ended without a network or HTTP error
    QByteArray body;       // the whole body when ok
};

// GET `url`; the transfer is dropped when no data moved for `transferTimeoutMs`, and the wait
// ends after `guardMs` in any case (the request is then aborted).
HttpFetch httpGetBlocking(const QUrl& url, int transferTimeoutMs, int guardMs);

struct HttpDownload {
    bool finished = false;     // the reply ended before the guard ran out
    bool ok = false;           // ended without a network or HTTP error, and every byte taken
    bool tooLarge = false;     // more than the bound arrived (the transfer was dropped there)
    bool writeFailed = false;  // the sink refused bytes
    qint64 bytes = 0;          // body bytes handed to the sink
    qint64 declaredLength = -1; // Content-Length, -1 when the server named none
    QString error;             // the transfer's error, if it had one
};

// GET `url` with the body handed to `sink` piece by piece as it arrives, so it never sits whole in
// memory; more than `maxBytes` of body ends the transfer. A body shorter or longer than the
// Content-Length it was announced with is not ok. Timeouts as for httpGetBlocking.
HttpDownload httpDownloadBlocking(const QUrl& url, int transferTimeoutMs, int guardMs, qint64 maxBytes,
                                  const std::function<bool(const char*, qint64)>& sink);
