#pragma once
// The relay's messages that can repeat many times a second (a push target that refuses, an encoder
// that keeps failing, a link that stays backed up) go to the log once per episode: the first
// occurrence is written, the rest are counted, and the end of the episode writes the count.
// Everything the relay logs goes through Qt's message log into the relay's log module.
#include <QHash>
#include <QString>
#include <QtGlobal>

class EpisodeLog {
public:
    explicit EpisodeLog(QtMsgType level = QtInfoMsg) : level_(level) {}

    // `key` names the message (its fixed part); `text` is the whole line. The first note of a key
    // in this episode is written, later ones are only counted.
    void note(const QString& key, const QString& text);
    // Ends the episode: for every key noted more than once, one line with the count.
    void end();
    // How many notes of `key` this episode has had (written or counted).
    int count(const QString& key) const { return counts_.value(key, 0); }

private:
    QtMsgType level_;
    QHash<QString, int> counts_;
};

// Writes one line at `level` into the relay's log.
void relayLog(QtMsgType level, const QString& text);
// FFmpeg's own messages (warnings and errors) go into the relay's log as well, never straight to
// standard error. Idempotent.
void routeFfmpegLogToRelayLog();
