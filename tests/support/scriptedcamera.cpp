/*
 * Hands queued frames from the test's thread to a writer thread, which publishes each through the
 * newest-frame buffer that grabs read. One mutex guards the queue and the running and busy flags,
 * and one condition variable signals both new work to the writer and progress to waiters. Opening
 * sizes the frame buffer, so it must come before capture starts.
 */
#include "tests/support/scriptedcamera.h"

#include "platform/stationclock.h"

ScriptedCamera::ScriptedCamera(const QString& pluginId, QList<CameraDeviceRecord> devices, int width, int height)
    : pluginId_(pluginId), devices_(std::move(devices)), width_(width), height_(height)
{
}

ScriptedCamera::~ScriptedCamera() { stopCapture(); }

CameraInterface* ScriptedCamera::createCamera(const CameraDeviceRecord& record)
{
    // The new camera gets no device list, and its settings are copies: changing the prototype
    // later does not reach it.
    auto* cam = new ScriptedCamera(pluginId_, {}, width_, height_);
    cam->createdFrom = record;
    cam->opens = opens && !failToOpen.contains(QByteArray(record.name));
    cam->online = online;
    cam->reconnectSucceeds = reconnectSucceeds;
    cam->writesViewFrames = writesViewFrames;
    return cam;
}

bool ScriptedCamera::openCamera()
{
    log("openCamera");
    if (!opens) return false;
    frame_.resize(static_cast<size_t>(frameBytes()));
    open_ = true;
    ++opens_;
    return true;
}

void ScriptedCamera::closeCamera()
{
    log("closeCamera");
    open_ = false;
}

bool ScriptedCamera::startCapture()
{
    log("startCapture");
    if (!open_) return false;
    std::lock_guard<std::mutex> l(queueMutex_);
    if (running_) return true;
    running_ = true;
    writer_ = std::thread([this] { writerLoop(); });
    return true;
}

void ScriptedCamera::stopCapture()
{
    log("stopCapture");
    {
        // Cleared under the lock, so the writer cannot check the flag, miss the notification and
        // sleep for good, which would hang the join.
        std::lock_guard<std::mutex> l(queueMutex_);
        running_ = false;
    }
    queueCv_.notify_all();
    if (writer_.joinable()) writer_.join();
}

void ScriptedCamera::queueFrame(const QByteArray& frame, qint64 capturedMs)
{
    {
        std::lock_guard<std::mutex> l(queueMutex_);
        queue_.emplace_back(frame, capturedMs);
    }
    queueCv_.notify_all();
}

void ScriptedCamera::waitPublished()
{
    std::unique_lock<std::mutex> l(queueMutex_);
    // An empty queue is not enough, since a popped frame may still be publishing. Without a
    // running writer this returns at once, even with frames queued.
    queueCv_.wait(l, [this] { return (queue_.empty() && !busy_) || !running_; });
}

void ScriptedCamera::writerLoop()
{
    std::unique_lock<std::mutex> l(queueMutex_);
    for (;;) {
        queueCv_.wait(l, [this] { return !queue_.empty() || !running_; });
        if (!running_) return;
        auto [f, captured] = std::move(queue_.front());
        queue_.pop_front();
        busy_ = true;
        l.unlock();
        if (captured == 0) captured = stationClock::nowMs();
        // A frame shorter than frameBytes() is dropped silently: 64 x 48 at one byte per pixel
        // needs 3072 bytes, four times that as RGBA.
        if (f.size() >= frameBytes()) frame_.publish(reinterpret_cast<const uchar*>(f.constData()), captured);
        l.lock();
        busy_ = false;
        queueCv_.notify_all();
    }
}
