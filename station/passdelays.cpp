// The pass delays on their timers.
#include "station/passdelays.h"

#include <algorithm>

void PassDelays::start(int j, int tenths, qint64 fromMs)
{
    if (!valid(j)) return;
    countdown_[j] = tenths / 10.0f;
    const qint64 now = host_.nowMs();
    start_[j] = fromMs ? fromMs : now;
    length_[j] = qint64(tenths) * 100;
    host_.startTimer(CyclePass0 + j, int(std::max<qint64>(1, start_[j] + 100 - now)));
}

void PassDelays::armNow(int j, qint64 triggeredMs)
{
    if (!valid(j)) return;
    start_[j] = 0;
    end_[j] = 0;
    armedAt_[j] = triggeredMs;
    countdown_[j] = 0;
}

void PassDelays::forgetTrigger(int j)
{
    if (valid(j)) armedAt_[j] = 0;
}

void PassDelays::follow(int j)
{
    if (!valid(j) || !start_[j]) return;
    // The step at k x 100 ms into the delay sees what is left as of its time, however late it
    // came, and the next step is set for its own time on that grid.
    const qint64 into = host_.nowMs() - start_[j];
    const qint64 left = length_[j] - into;
    countdown_[j] = float(std::max<qint64>(0, left) + 100) / 1000.0f;
    if (left > 10) host_.startTimer(CyclePass0 + j, int(std::min<qint64>(left, 100 - (into % 100 + 100) % 100)));
}

bool PassDelays::countDown(int j)
{
    if (!valid(j) || countdown_[j] <= 0.11f) return false;
    countdown_[j] -= 0.1f;
    return true;
}

qint64 PassDelays::fallDue(int j, qint64 now)
{
    if (!valid(j)) return now;
    end_[j] = start_[j] ? start_[j] + length_[j] : 0;
    qint64 due = now;
    if (end_[j]) due = std::min(now, end_[j]);
    else if (armedAt_[j] > 0) due = std::min(now, armedAt_[j]);
    start_[j] = 0;
    armedAt_[j] = 0;
    return due;
}

void PassDelays::judging(int j, qint64 now)
{
    if (!valid(j) || !end_[j]) return;
    lastOverrunMs_ = now - end_[j];
    end_[j] = 0;
}

void PassDelays::stopAll()
{
    for (int j = 0; j < 8; ++j) {
        if (timerRuns(j)) host_.stopTimer(CyclePass0 + j);
        countdown_[j] = 0;
        start_[j] = 0;
        end_[j] = 0;
    }
}

void PassDelays::clearCountdowns() { std::fill(countdown_, countdown_ + 8, 0.0f); }

int PassDelays::chainedDelay(int tenths, bool chained)
{
    if (chained) tenths += running_;
    running_ = tenths;
    return tenths;
}
