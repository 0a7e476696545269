#pragma once
// The Tav camera's picture puller: asks for one picture at a time on the picture port, at most
// 20 a second, hands every good frame to the camera's frame callback, and drops and re-opens the
// connection whenever something goes wrong. A statistics line is logged every 100 frames.
#include "net/linebudget.h"

#include <QList>
#include <QSharedPointer>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <functional>

class TavCamera;
class TcpManager_Client;

class ImageThread : public QThread {
public:
    static constexpr int kFps = 20;
    static constexpr int kPullTimeoutMs = 500;
    // Failure lines (no connection, no picture) each camera logs a second in full; the rest are
    // counted, and the count is logged once the second is over. A camera that lies or drops every
    // connection fails several times a second for as long as it likes.
    static constexpr int kFailureLinesPerSecond = 2;

    explicit ImageThread(TavCamera* owner);
    // Stops the loop and waits for it: a thread object is never destroyed while it runs.
    ~ImageThread() override;

    // Clearing it also wakes the loop from its wait for the rate gate.
    void setRunFlag(bool on);
    bool runFlag() const { return run_.load(); }
    // Clears the run flag and waits until the loop has ended (it ends within one iteration).
    void stopAndWait();
    // The wall clock of the rate gate and the statistics (ms since the epoch); set before start.
    void setClock(std::function<qint64()> clock) { clock_ = std::move(clock); }

    // Process-wide, shared by every Tav camera's thread, never reset.
    static int reconnectCount() { return reconnects_.load(); }
    static int emptyPictureCount() { return emptyPictures_.load(); }

protected:
    void run() override;

private:
    // Sleeps until the rate gate opens (at least 1 ms), or until the run flag is cleared.
    void waitForGate(qint64 gate);
    // One failed connection or picture, under the failure budget; `now` ms on clock_.
    void logFailure(const QString& ip, const char* what, qint64 now);
    // A good picture after failures: the count of those not logged in the second that closed.
    void logFailuresLeftOut(const QString& ip, qint64 now);

    std::atomic<bool> run_{false};
    std::mutex wakeMutex_;
    std::condition_variable wake_;
    TavCamera* owner_;
    QSharedPointer<TcpManager_Client> client_;
    std::function<qint64()> clock_;
    LineBudget failureLog_{kFailureLinesPerSecond, 1000};
    static std::atomic<int> reconnects_;
    static std::atomic<int> emptyPictures_;
};
