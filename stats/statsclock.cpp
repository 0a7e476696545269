#include "stats/statsclock.h"

namespace {
std::function<QDateTime()>& clockFunction()
{
    static std::function<QDateTime()> clock;
    return clock;
}
} // namespace

QDateTime statsNow()
{
    const std::function<QDateTime()>& clock = clockFunction();
    return clock ? clock() : QDateTime::currentDateTime();
}

void setStatsClock(std::function<QDateTime()> clock)
{
    clockFunction() = std::move(clock);
}
