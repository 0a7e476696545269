#pragma once
// The station's screen as a video source: the GUI thread grabs the main window every 80 ms, a video
// thread converts the newest grab to I420 and copies it into a System V shared-memory segment
// under the frame semaphore, while the agent link is fully up. The relay reads the same segment.
#include "relay/cnt_semaphore.h"

#include <QImage>
#include <QMap>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>
#include <atomic>
#include <functional>
#include <memory>

class QTimer;
class QWidget;

// One published frame (segment and semaphore) of one camera id.
struct SharedFrameRecord {
    int cameraid = 0;
    int width = 0;
    int height = 0;
    int size = 0;      // width * height * 3 / 2
    int shmid = -1;    // -1 when shmget failed
    int semid = -1;
    void* address = nullptr;  // attached here; (void*)-1 when shmat failed
    std::shared_ptr<CNT_Semaphore> semaphore;
    int fps = 20;

    bool usable() const { return shmid != -1 && semid != -1 && address && address != reinterpret_cast<void*>(-1); }
};
using SharedFrameMap = QMap<int, SharedFrameRecord>;

// Creates (or re-uses, same key) the segment and semaphore of camera c sized for width x height,
// attaches the segment and sets the semaphore free. Failures leave -1 ids (the writer skips).
SharedFrameRecord createSharedFrameRecord(int camera, int width, int height);
// Detaches the segment of a record this process attached.
void detachSharedFrameRecord(SharedFrameRecord& record);

class VideoThread : public QThread {
    Q_OBJECT
public:
    // Starts at once: the grab timer on the constructing (GUI) thread, the writer on its own.
    // linkState: the agent link state; frames are written only while it is 1.
    VideoThread(const SharedFrameMap& records, QObject* parent, std::function<int()> linkState);
    // Stops and waits for the writer to end: a running QThread must never be destroyed.
    ~VideoThread() override;

    // Stops the grab timer and the writer and waits until the writer has ended.
    void stop();

    // Converts one B,G,R,A frame of the record's size to I420 and copies it into camera c's segment
    // under the semaphore. False when there is nothing to write to or the semaphore was not had.
    bool writeFrameToSharedMemory(int camera, const uchar* pixels, int bytesPerLine);

    // What "the screen" is: by default the visible full-screen top-level window (the main window).
    static void setScreenSource(std::function<QWidget*()> source);

    bool isRunningFlag() const { return running.load(); }

public slots:
    void updateData_main2cache();

protected:
    void run() override;

private:
    std::atomic<bool> running{true};
    QTimer* grabTimer = nullptr;
    SharedFrameMap records;
    QMap<int, QImage> images;
    QMutex imagesMutex;
    QWaitCondition imagesChanged; // a new grab, or stop()
    bool newGrab = false;         // under imagesMutex
    std::function<int()> linkState_;
    bool sizeWarned_ = false;
};
