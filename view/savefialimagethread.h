#pragma once
// The image writer: takes the result images that the camera views queued (view/failimagequeue.h),
// writes them as JPEG files per camera, pass and kind under "./alarmimage", keeps each folder to
// its limit and reports them to the local agent. The results are counted by the run cycle, not
// here: an image is kept or not by the image settings, a result is counted always. The
// writing itself is a plain object that tests drive pass by pass; the thread only repeats it
// every 100 ms until it is stopped.
#include <QDateTime>
#include <QJsonObject>
#include <QMutex>
#include <QString>
#include <QThread>
#include <QWaitCondition>

#include <functional>

class FailImageQueue;

class FailImageWriter {
public:
    // Everything it reads is handed over here, on the GUI thread: the queue (which also carries
    // each image's size and limits), the camera count and the agent report.
    FailImageWriter(FailImageQueue* queue, int cameraCount, const QString& root = QStringLiteral("./alarmimage"));

    // One pass over every camera and pass: writes what is pending. Returns the files written.
    int writePending();

    // "<root>//camera<c + 1>//detect<p + 1>//NG" (or "OK").
    QString folder(int camera, int pass, bool ng) const;
    // Keeps the newest limit - 1 "*.jpg" files of the folder (room for the one about to be written).
    static void prune(const QString& folder, int limit);

    // Seams, set before the first pass. Local time for the file names; the pause between files
    // (200 ms, 1000 ms between the two images of a re-detection); the agent report.
    std::function<QDateTime()> now;
    std::function<void(int ms)> pause;
    std::function<void(const QJsonObject& info, const QString& path)> report;

private:
    void writeEntry(int camera, int pass);

    FailImageQueue* queue_;
    int cameraCount_;
    QString root_;
};

class SaveFialImageThread : public QThread {
    Q_OBJECT
public:
    SaveFialImageThread(FailImageQueue* queue, int cameraCount, const QString& root = QStringLiteral("./alarmimage"));
    ~SaveFialImageThread() override;

    // Asks the loop to end (a pause in progress ends at once) and waits for it.
    void stop();

    FailImageWriter writer;

protected:
    void run() override;

private:
    // Sleeps `ms` unless a stop comes first.
    void sleepUnlessStopped(int ms);

    QMutex stopMutex_;
    QWaitCondition stopCondition_;
    bool stopping_ = false;
};


