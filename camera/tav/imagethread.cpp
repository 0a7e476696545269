#include "camera/tav/imagethread.h"

#include "app/logmanager.h"
#include "camera/capturestamp.h"
#include "camera/tav/tavcamera.h"
#include "net/tcpmanager.h"
#include "platform/stationclock.h"

#include <QDebug>

std::atomic<int> ImageThread::reconnects_{0};
std::atomic<int> ImageThread::emptyPictures_{0};

ImageThread::ImageThread(TavCamera* owner) : QThread(nullptr), owner_(owner), clock_(nowMs) {}

ImageThread::~ImageThread()
{
    stopAndWait();
    client_.reset();
}

void ImageThread::setRunFlag(bool on)
{
    std::lock_guard<std::mutex> lock(wakeMutex_);
    run_.store(on);
    if (!on)
        wake_.notify_all();
}

void ImageThread::waitForGate(qint64 gate)
{
    // Waking every millisecond to ask the gate costs four cameras a fifth of their CPU; the
    // gate's own time is known, and a stop wakes the wait at once.
    const qint64 shutFor = 1000 / kFps + 1 - (clock_() - gate);
    const auto ms = std::chrono::milliseconds(qBound<qint64>(1, shutFor, 1000 / kFps + 1));
    std::unique_lock<std::mutex> lock(wakeMutex_);
    wake_.wait_for(lock, ms, [this] { return !run_.load(); });
}

void ImageThread::logFailure(const QString& ip, const char* what, qint64 now)
{
    qint64 skipped = 0;
    const bool logIt = failureLog_.take(now, &skipped);
    if (skipped > 0)
        qCInfo(logmanager::peerLog()).noquote() << "(" << ip << ")" << skipped << "more failed pictures in the second before";
    if (logIt)
        qCInfo(logmanager::peerLog()).noquote() << "(" << ip << ")" << what;
}

void ImageThread::logFailuresLeftOut(const QString& ip, qint64 now)
{
    if (const qint64 skipped = failureLog_.closed(now))
        qCInfo(logmanager::peerLog()).noquote() << "(" << ip << ")" << skipped << "more failed pictures in the second before";
}

void ImageThread::stopAndWait()
{
    setRunFlag(false);
    if (!isRunning())
        return;
    // The loop sees the flag within one iteration: one connect or one picture request at most.
    // Waiting without limit is the only safe choice: a running thread must never be destroyed.
    if (!wait(1000)) {
        qWarning() << "image thread of" << owner_->ipText() << "still busy after 1 s; waiting on";
        wait();
    }
}

void ImageThread::run()
{
    const QString ip = owner_->ipText();
    const QHostAddress address(ip);
    int frames = 0;
    qint64 lastStats = 0;
    qint64 gate = 0;
    double durationSum = 0;
    qint64 recvSum = 0;
    const auto clock = clock_;
    while (run_.load()) {
        waitForGate(gate);
        if (!FpsGate(kFps, gate, clock))
            continue;
        if (!client_) {
            client_.reset(new TcpManager_Client);
            const bool ok = client_->start(address, TavCamera::kPicturePort);
            owner_->setPictureLink(ok);
            ++reconnects_;
            if (!ok) {
                client_.reset();
                logFailure(ip, "image reconnect fail", clock());
                continue;
            }
        } else {
            auto* reactor = qobject_cast<KDZC::TcpCliReactor*>(client_->reactor());
            if (reactor && !reactor->hasLiveSession()) {
                client_.reset();  // lost: the next iteration connects again
                continue;
            }
        }
        const int n = frames + 1;
        if (n % 100 == 0) {
            const qint64 now = clock();
            qInfo().noquote() << n << "(" << ip << ")"
                              << "fps:" << 1000.0 / ((now - lastStats) / 100.0) << "(avg_ms:"
                              << QString::number(durationSum / 100.0, 'f', 3) << "avg_times:" << int(recvSum / 100)
                              << ")"
                              << "recnt:" << reconnects_.load() << "nullimg:" << emptyPictures_.load();
            durationSum = 0;
            recvSum = 0;
            lastStats = now;
        }
        CTask_FormData reply;
        cv::Mat frame;
        // The picture carries no time of its own. It answers this request, so the earliest moment
        // it can show the mould as asked is when the request went out: that is its capture for the
        // run cycle. Not the answer's first byte, the latest moment it can have been taken: an
        // answer 300 ms late made a picture taken before a trigger count as one taken after it.
        // Read on the station's clock before the request leaves, so no wall-clock step moves it.
        const qint64 asked = stationClock::nowMs();
        if (client_->pullPicture(reply, kPullTimeoutMs) == 0 && !reply.pictures.isEmpty())
            frame = reply.pictures.first();
        if (!frame.empty()) {
            durationSum += (reply.timing.finishact_timing - reply.timing.create_timing) / 1000.0;
            recvSum += reply.timing.recv_times;
            const captureStamp::Handover stamp(asked);
            // The frame goes on as it came: the receiver copies it into its own buffer.
            owner_->deliverFrame(frame);
            frames = n;
            logFailuresLeftOut(ip, clock());
        } else {
            logFailure(ip, "****mat empty****", clock());
            ++emptyPictures_;
            client_.reset();
        }
    }
    client_.reset();
}
