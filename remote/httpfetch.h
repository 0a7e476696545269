#pragma once
// A blocking HTTP GET on the GUI thread: the reply is awaited in a local event loop (so painting
// and timers go on) under a guard timer. The update download lists and fetches through it.
#include <QByteArray>
#include <QUrl>

struct HttpFetch {
    bool finished = false; // the reply ended before the guard ran out
    bool ok = false;       // ended without a network or HTTP error
    QByteArray body;       // the whole body when ok
};

// GET `url`; the transfer is dropped when no data moved for `transferTimeoutMs`, and the wait
// ends after `guardMs` in any case (the request is then aborted).
HttpFetch httpGetBlocking(const QUrl& url, int transferTimeoutMs, int guardMs);
