#pragma once
// The station's IO board, simulated on a pseudo-terminal. It answers polls (command 2) with its
// inputs and the echo of the last output word it was given (command 1), answers the queries 3
// and 4, records every command with a time stamp, and can misbehave on request: drop, corrupt,
// split or delay replies, send garbage, or be unplugged and plugged back.
#include <QString>
#include <QtGlobal>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

class SimIoBoard {
public:
    struct Command {
        qint64 ms;  // steady-clock milliseconds when it arrived
        int command;
        int value;
    };

    // `linkPath`: a symlink made to point at the terminal the station opens (replaced on re-plug).
    explicit SimIoBoard(const QString& linkPath = QString());
    ~SimIoBoard();

    bool plug();     // opens a new pseudo-terminal pair and starts answering
    // Closes the board's side: the station's port hangs up, and the link goes, as the device of
    // an unplugged adapter does (the terminal's freed name may soon be another program's).
    void unplug();
    bool plugged() const { return masterFd_.load() >= 0; }
    QString slavePath() const;

    // What the board reports.
    void setInputs(quint32 inputs) { inputs_ = inputs & 0x3FFu; }
    quint32 outputs() const { return outputs_.load(); }
    // The output echo sent with each report; a test can make it stick to a value (-1: follow).
    void forceEcho(int echo) { forcedEcho_ = echo; }

    // Misbehaviour for the next replies.
    // Drops the next n replies: the board's reports stall for n polls (about 5 ms each), while it
    // still takes the station's commands.
    void dropNext(int n) { drop_ += n; }
    int dropsLeft() const { return drop_.load(); }
    void stopDropping() { drop_ = 0; }  // answers again from the next poll on
    void corruptNext(int n) { corrupt_ += n; }   // wrong checksum, right start and end bytes
    void splitReplies(bool on) { split_ = on; }  // each reply in two writes, 3 ms apart
    void delayReplies(int ms) { delayMs_ = ms; }
    void sendGarbage(const QByteArray& bytes);   // raw bytes at once, e.g. a stray 0x5F

    // Input reports (replies to polls) written so far, dropped ones not counted: the machine can
    // tell when the station has been shown a change of its inputs.
    int reports() const { return reports_.load(); }

    std::vector<Command> commands() const;
    void clearCommands();
    // The commands so far, cleared in the same step: a reader polling for the log loses none.
    std::vector<Command> takeCommands();
    // Commands of one kind seen so far.
    int count(int command) const;
    // How often the station side of the terminal was opened since the board was made, by anyone
    // (the board's own setting-up open excluded). The kernel notes each open when it happens, so a
    // process that has ended has had all of its opens counted.
    int opens() const;

private:
    void loop();
    bool reply(int type, quint32 a, quint32 b);  // false: dropped
    void writeAll(const quint8* data, int n);

    QString linkPath_;
    void countOpens() const;  // with mutex_ held

    std::atomic<int> masterFd_{-1};
    int openWatchFd_ = -1;  // inotify on the station side of the terminal
    mutable int opens_ = 0;
    int slaveKeepFd_ = -1;
    QString slavePath_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<quint32> inputs_{0};
    std::atomic<quint32> outputs_{0};
    std::atomic<int> forcedEcho_{-1};
    std::atomic<int> drop_{0}, corrupt_{0}, delayMs_{0};
    std::atomic<int> reports_{0};
    std::atomic<bool> split_{false};
    mutable std::mutex mutex_;
    std::vector<Command> commands_;
    std::vector<quint8> pending_;
};
