/*
 * Drains queued result images to JPEG folders on a background thread. The thread loops: it runs
 * one pass of the writer over each camera and pass, sleeps 100 ms and repeats until stopped. In a
 * pass, an image is taken from the queue, its folder is thinned, the file is saved and the result
 * is reported. The stop flag, its mutex and the wait condition are shared between the thread that
 * calls stop() and the loop.
 */
#include "view/savefialimagethread.h"

#include "app/stationport.h"
#include "view/failimagequeue.h"
#include "view/viewglobals.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMutexLocker>


FailImageWriter::FailImageWriter(FailImageQueue* queue, int cameraCount, const QString& root)
    : now([] { return QDateTime::currentDateTime(); }),
      pause([](int ms) { QThread::msleep(unsigned(ms)); }),
      report(viewHooks().reportAlarmPicture),
      queue_(queue),
      cameraCount_(std::max(0, std::min(cameraCount, 8))),
      root_(root)
{
}

QString FailImageWriter::folder(int camera, int pass, bool ng) const
{
    return QStringLiteral("%1//camera%2//detect%3//%4").arg(root_).arg(camera + 1).arg(pass + 1).arg(ng ? "NG" : "OK");
}

void FailImageWriter::prune(const QString& path, int limit)
{
    if (limit < 1) return;
    const QFileInfoList files =
        QDir(path).entryInfoList(QStringList{QStringLiteral("*.jpg")}, QDir::Files, QDir::Time);
    // The list runs newest first, so with a limit of 5 the files from index 4 on go and four
    // remain; a limit of 1 empties the folder.
    for (int i = limit - 1; i < files.size(); ++i) QFile::remove(files.at(i).absoluteFilePath());
}

int FailImageWriter::writePending()
{
    if (!queue_) return 0;
    int written = 0;
    for (int c = 0; c < cameraCount_; ++c) {
        for (int p = 0; p < queue_->passes(c); ++p) {
            // Read once before either image is taken, so both images of the pair are judged by the
            // same flags.
            const FailImageQueue::Snapshot snap = queue_->snapshot(c, p);
            QImage image;
            for (int s = 0; s < 2; ++s) {
                ImageLimits limits;
                if (!queue_->take(c, p, s, image, limits)) continue;
                // An OK image that follows an NG image of the same pass is the re-detection after
                // the alarm: it belongs with the NG images.
                const bool ng = s == 0 || snap.ngPending;
                const int limit = ng ? limits.ngImages : limits.okImages;
                if (limit < 1) {
                    qDebug() << "result image not kept: limit" << limit << "camera" << c << "pass" << p;
                    continue;
                }
                const QString dir = folder(c, p, ng);
                if (!QDir(dir).exists()) QDir().mkpath(dir);
                prune(dir, limit);
                const QString stamp = now().toString(QStringLiteral("yyyy-MM-dd_hh.mm.ss"));
                const QString name = snap.ngRoi >= 1 ? QStringLiteral("%1_%2").arg(snap.ngRoi).arg(stamp) : stamp;
                const QString path = QStringLiteral("%1/%2.jpg").arg(QDir(dir).absolutePath(), name);
                if (!image.save(path)) qWarning().noquote() << "result image not written:" << path;
                ++written;

                // The re-detected OK image lies in the NG folder yet is reported as 1; an NG image
                // is reported as 0.
                const int result = (s == 1 && snap.okPending) ? 1 : (ng ? 0 : 1);
                if (s == 0 && snap.ngPending && snap.okPending) {
                    // The NG image of a re-detected pair is not reported; its OK image follows.
                    pause(1000);
                } else {
                    report(QJsonObject{{QStringLiteral("camera"), c}, {QStringLiteral("detect"), p},
                                       {QStringLiteral("result"), result}},
                           path);
                    pause(200);
                }
            }
            if (snap.ngPending) queue_->clearNgRoi(c, p);
        }
    }
    return written;
}

SaveFialImageThread::SaveFialImageThread(FailImageQueue* queue, int count, const QString& root)
    : QThread(nullptr), writer(queue, count, root)
{
    // The writer's pauses now end on a stop. A pass under way still runs to its end, but without
    // waiting.
    writer.pause = [this](int ms) { sleepUnlessStopped(ms); };
}

// The thread must have ended before the mutex, condition and writer it uses are destroyed.
SaveFialImageThread::~SaveFialImageThread() { stop(); }

void SaveFialImageThread::stop()
{
    {
        // Set under the mutex, so a sleeper cannot miss the wake between testing the flag and
        // starting to wait.
        QMutexLocker lock(&stopMutex_);
        stopping_ = true;
    }
    stopCondition_.wakeAll();
    wait();
}

void SaveFialImageThread::sleepUnlessStopped(int ms)
{
    QMutexLocker lock(&stopMutex_);
    if (!stopping_) stopCondition_.wait(&stopMutex_, unsigned(ms));
}

void SaveFialImageThread::run()
{
    for (;;) {
        {
            QMutexLocker lock(&stopMutex_);
            if (stopping_) return;
        }
        writer.writePending();
        sleepUnlessStopped(100);
    }
}
