#pragma once
// What the Tav camera tests share: a simulated camera on both ports of one loopback address, a
// frame sink for the frame callback, and the log lines written meanwhile (from any thread).
#include "camera/tav/tavcamera.h"
#include "tests/support/eventwait.h"
#include "tools/netcam/simnetcam.h"

#include <QMutex>
#include <QStringList>
#include <atomic>

struct LogCapture {
    LogCapture();
    ~LogCapture();
    QStringList lines() const;
    int count(const QString& text) const;
    void clear();
};

struct FrameSink {
    std::atomic<int> frames{0};
    QMutex mutex;
    cv::Mat last;
    static void callback(cv::Mat frame, void* user)
    {
        auto* sink = static_cast<FrameSink*>(user);
        QMutexLocker lock(&sink->mutex);
        sink->last = frame.clone();
        ++sink->frames;
    }
};

TavDeviceEntry entryFor(const char* ip);

// The camera's two ports on one address; both answer from this thread's event loop.
struct SimTavCamera {
    SimNetCamera control;
    SimNetCamera pictures;
    QHostAddress address;
    explicit SimTavCamera(const char* ip);
    bool start();
};
