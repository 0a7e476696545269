#pragma once
// A budget of log lines for what a peer can make happen as often as it likes (datagrams, dropped
// requests): a few lines a second instead of megabytes.
#include <QMutex>
#include <QtGlobal>

// How many log lines go out in each window; the rest are counted, and the count is
// logged once the next window opens. A flood of datagrams then costs a few lines a second instead
// of megabytes.
class LineBudget {
public:
    explicit LineBudget(int linesPerWindow = 50, qint64 windowMs = 1000) : perWindow_(linesPerWindow), windowMs_(windowMs) {}
    // True when this line may be logged. `skipped` gets the lines left out of the window that just
    // closed (0 when none did or the window goes on).
    bool take(qint64 nowMs, qint64* skipped);
    // The lines left out of a window that has closed by `nowMs`, said once (0 while the window
    // goes on or none were): for a caller whose trouble has stopped, so its count is not lost.
    qint64 closed(qint64 nowMs);

private:
    QMutex mutex_;
    int perWindow_;
    qint64 windowMs_;
    qint64 windowStart_ = -1;
    int used_ = 0;
    qint64 dropped_ = 0;
};
