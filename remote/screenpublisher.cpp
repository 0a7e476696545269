/*
 * Carries the station's screen into shared memory in two stages that run on different threads: a
 * timer slot on the constructing thread grabs a widget into images, and run() converts the newest
 * grab to I420 and copies it out under a semaphore. imagesMutex guards images and newGrab, and
 * imagesChanged wakes the writer for a new grab or for stop(). The thread keeps its own copy of
 * the records, addresses included, so segments may be detached only after stop() has returned.
 */
#include "remote/screenpublisher.h"

#include <QApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <opencv2/imgproc.hpp>
#include <cstring>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace {
// Read by the grab slot without a lock, so set it from the thread the grab timer runs on; while
// empty, defaultScreenSource() is used.
std::function<QWidget*()> gScreenSource;

QWidget* defaultScreenSource()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->isFullScreen()) return w;
    return nullptr;
}
}

SharedFrameRecord createSharedFrameRecord(int camera, int width, int height)
{
    SharedFrameRecord r;
    r.cameraid = camera;
    r.width = width;
    r.height = height;
    // One full-size luma plane and two quarter-size chroma planes: 640 x 480 gives 460800 bytes.
    r.size = width * height * 3 / 2;
    // A segment already under this key is reused, but shmget fails if it is smaller than the size
    // asked for.
    r.shmid = shmget(sharedFrameSegmentKey(camera), static_cast<size_t>(r.size), IPC_CREAT | 0666);
    if (r.shmid == -1) {
        qWarning() << "shared frame: shmget failed for camera" << camera << "size" << r.size;
    } else {
        r.address = shmat(r.shmid, nullptr, 0);
        if (r.address == reinterpret_cast<void*>(-1)) qWarning() << "shared frame: shmat failed for" << r.shmid;
    }
    r.semaphore = std::make_shared<CNT_Semaphore>(sharedFrameSemaphoreKey(camera), CNT_Semaphore::StationSide);
    r.semid = r.semaphore->create_sem(1);
    if (r.semid < 0) {
        r.semid = -1;
        qWarning() << "shared frame: semget failed for camera" << camera;
    }
    return r;
}

void detachSharedFrameRecord(SharedFrameRecord& record)
{
    if (record.address && record.address != reinterpret_cast<void*>(-1)) shmdt(record.address);
    record.address = nullptr;
}

void VideoThread::setScreenSource(std::function<QWidget*()> source) { gScreenSource = std::move(source); }

VideoThread::VideoThread(const SharedFrameMap& recs, QObject* parent, std::function<int()> linkState)
    : QThread(parent), records(recs), linkState_(std::move(linkState))
{
    grabTimer = new QTimer(this);
    // Grabs 80 ms apart, not up to 5 % early or late: each is written once, none overtaken.
    grabTimer->setTimerType(Qt::PreciseTimer);
    connect(grabTimer, &QTimer::timeout, this, &VideoThread::updateData_main2cache);
    grabTimer->start(80);
    start(QThread::InheritPriority);
}

VideoThread::~VideoThread() { stop(); }

void VideoThread::stop()
{
    if (grabTimer) grabTimer->stop();
    {
        // The writer tests running under this same mutex before it waits, so the wake cannot fall
        // between its test and its wait.
        QMutexLocker lock(&imagesMutex);
        running = false;
        imagesChanged.wakeAll();
    }
    // Outside the lock: the writer needs the mutex to leave its loop, so waiting with it held
    // would deadlock.
    wait();
}

void VideoThread::updateData_main2cache()
{
    for (auto it = records.constBegin(); it != records.constEnd(); ++it) {
        if (it.key() != 0) continue;  // only the station's own screen is served
        QWidget* screen = gScreenSource ? gScreenSource() : defaultScreenSource();
        if (!screen) continue;
        const QImage img = screen->grab().toImage();
        if (img.isNull()) continue;
        // Taken only after the slow grab, so the writer is not held up by rendering.
        QMutexLocker lock(&imagesMutex);
        images.insert(0, img);
        newGrab = true;
        imagesChanged.wakeAll();
    }
}

void VideoThread::run()
{
    while (running.load()) {
        QElapsedTimer pass;
        pass.start();
        if (linkState_ && linkState_() == 1) {
            QList<int> keys;
            {
                QMutexLocker lock(&imagesMutex);
                keys = images.keys();
            }
            for (int key : keys) {
                QImage img;
                {
                    QMutexLocker lock(&imagesMutex);
                    // The copy shares the pixels by reference count; a later grab replaces the map
                    // entry and leaves them alone, so the conversion can run unlocked.
                    img = images.value(key);
                }
                if (img.isNull()) continue;
                // The segment takes B,G,R,A bytes: the 32-bit layout of RGB32/ARGB32 on this machine.
                if (img.format() != QImage::Format_RGB32 && img.format() != QImage::Format_ARGB32)
                    img = img.convertToFormat(QImage::Format_RGB32);
                const auto rec = records.constFind(key);
                if (rec == records.constEnd()) continue;
                // writeFrameToSharedMemory takes its dimensions from the record, so a smaller
                // image would be read past its end.
                if (img.width() != rec->width || img.height() != rec->height) {
                    if (!sizeWarned_)
                        qWarning() << "shared frame: grab of" << img.size() << "does not fit" << rec->width << "x"
                                   << rec->height << ", skipped";
                    sizeWarned_ = true;
                    continue;
                }
                writeFrameToSharedMemory(key, img.constBits(), img.bytesPerLine());
            }
        }
        // A new grab is written as soon as it comes (it is what the relay should see next);
        // without one, the same grab is written again 80 ms after the last pass began.
        const qint64 elapsedMs = pass.elapsed();
        QMutexLocker lock(&imagesMutex);
        // newGrab catches a grab that arrived during the pass, when its wake found nobody waiting.
        // A pass of 30 ms waits at most 50 ms.
        if (!newGrab && running.load() && elapsedMs < 80)
            imagesChanged.wait(&imagesMutex, static_cast<unsigned long>(80 - elapsedMs));
        newGrab = false;
    }
}

bool VideoThread::writeFrameToSharedMemory(int camera, const uchar* pixels, int bytesPerLine)
{
    if (!pixels) return false;
    const auto rec = records.constFind(camera);
    if (rec == records.constEnd() || !rec->usable() || !rec->semaphore) return false;
    // I420 needs even sizes; the conversion must never read beyond the image.
    if (rec->width < 2 || rec->height < 2 || rec->width % 2 || rec->height % 2) return false;
    const cv::Mat bgra(rec->height, rec->width, CV_8UC4, const_cast<uchar*>(pixels), static_cast<size_t>(bytesPerLine));
    cv::Mat i420;
    cv::cvtColor(bgra, i420, cv::COLOR_BGRA2YUV_I420);
    if (static_cast<size_t>(rec->size) > i420.total() * i420.elemSize()) return false;
    // The conversion is already done, so the semaphore is held for the copy alone.
    if (rec->semaphore->P_sem() != 0) {
        qWarning() << "shared frame: semaphore not free, frame skipped";
        return false;
    }
    std::memcpy(rec->address, i420.data, static_cast<size_t>(rec->size));
    rec->semaphore->V_sem();
    return true;
}
