/*
 * Counts log lines per window under a mutex; no timer runs, so windows open and close only when a
 * caller passes in the time.
 */
#include "net/linebudget.h"

#include <QMutexLocker>

bool LineBudget::take(qint64 nowMs, qint64* skipped)
{
    QMutexLocker lock(&mutex_);
    *skipped = 0;
    if (windowStart_ < 0 || nowMs - windowStart_ >= windowMs_) {
        *skipped = dropped_;
        dropped_ = 0;
        used_ = 0;
        windowStart_ = nowMs;
    }
    if (used_ < perWindow_) {
        ++used_;
        return true;
    }
    ++dropped_;
    return false;
}

qint64 LineBudget::closed(qint64 nowMs)
{
    QMutexLocker lock(&mutex_);
    if (windowStart_ < 0 || nowMs - windowStart_ < windowMs_) return 0;
    const qint64 skipped = dropped_;
    dropped_ = 0;
    used_ = 0;
    // Marks no window open, so a repeated call returns 0.
    windowStart_ = -1;
    return skipped;
}
