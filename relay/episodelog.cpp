/*
 * Writes the relay's log lines through Qt's message log, thins out repeated ones by counting them
 * per key, and feeds FFmpeg's messages into the same path.
 */
#include "relay/episodelog.h"

#include <QDebug>
#include <mutex>

extern "C" {
#include <libavutil/log.h>
}

void relayLog(QtMsgType level, const QString& text)
{
    switch (level) {
    case QtDebugMsg: qDebug().noquote() << text; break;
    case QtWarningMsg: qWarning().noquote() << text; break;
    case QtCriticalMsg:
    case QtFatalMsg: qCritical().noquote() << text; break;
    default: qInfo().noquote() << text; break;
    }
}

void EpisodeLog::note(const QString& key, const QString& text)
{
    // A key not seen in this episode is inserted with count 0, so its first note is the one
    // written.
    int& n = counts_[key];
    if (n++ == 0)
        relayLog(level_, text);
}

void EpisodeLog::end()
{
    // A key noted 5 times ends as "key (5 times in all)"; one noted once was already written in
    // full.
    for (auto it = counts_.constBegin(); it != counts_.constEnd(); ++it)
        if (it.value() > 1)
            relayLog(level_, QStringLiteral("%1 (%2 times in all)").arg(it.key()).arg(it.value()));
    counts_.clear();
}

namespace {

void ffmpegLog(void* avcl, int level, const char* fmt, va_list vl)
{
    // FFmpeg's levels grow with verbosity, so larger means less severe.
    if (level > AV_LOG_WARNING)
        return;
    char line[1024];
    int prefix = 1;
    va_list copy;
    va_copy(copy, vl);
    av_log_format_line(avcl, level, fmt, copy, line, sizeof(line), &prefix);
    va_end(copy);
    QString text = QString::fromUtf8(line).trimmed();
    if (text.isEmpty())
        return;
    relayLog(level <= AV_LOG_ERROR ? QtCriticalMsg : QtWarningMsg, text);
}

} // namespace

void routeFfmpegLogToRelayLog()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(ffmpegLog); });
}
