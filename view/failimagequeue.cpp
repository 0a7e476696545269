#include "view/failimagequeue.h"

#include <QDebug>
#include <QMutexLocker>

#include <cstring>

FailImageQueue* failImageQueue = nullptr;

namespace {
// An entry holds its rows back to back; a QImage may pad them.
void toEntry(const QImage& image, uchar* entry)
{
    const std::size_t row = std::size_t(image.width()) * 4;
    for (int y = 0; y < image.height(); ++y) std::memcpy(entry + row * std::size_t(y), image.constScanLine(y), row);
}
void fromEntry(QImage& image, const uchar* entry)
{
    const std::size_t row = std::size_t(image.width()) * 4;
    for (int y = 0; y < image.height(); ++y) std::memcpy(image.scanLine(y), entry + row * std::size_t(y), row);
}
} // namespace

bool FailImageQueue::allocateCamera(int camera, int width, int height, int passCount)
{
    if (camera < 0 || camera >= kCameras || width < 1 || height < 1) return false;
    QMutexLocker lock(&mutex);
    Camera& c = cameras_[camera];
    c.width = width;
    c.height = height;
    c.passes = std::max(0, std::min(passCount, int(kPasses)));
    const std::size_t bytes = std::size_t(width) * std::size_t(height) * 4;
    for (int p = 0; p < kPasses; ++p) {
        c.ngRoi[p] = 0;
        for (Entry& e : c.entry[p]) {
            e.pending = false;
            if (p < c.passes) {
                if (!e.image.allocate(bytes)) {
                    qCritical() << "fail-image queue: no memory for camera" << camera;
                    c.passes = p;
                    return false;
                }
            } else {
                e.image.release();
            }
        }
    }
    return true;
}

int FailImageQueue::passes(int camera) const
{
    return camera >= 0 && camera < kCameras ? cameras_[camera].passes : 0;
}

QSize FailImageQueue::imageSize(int camera) const
{
    if (camera < 0 || camera >= kCameras) return QSize();
    return QSize(cameras_[camera].width, cameras_[camera].height);
}

FailImageQueue::Entry* FailImageQueue::entry(int camera, int pass, int slot)
{
    if (camera < 0 || camera >= kCameras || slot < 0 || slot > 1) return nullptr;
    Camera& c = cameras_[camera];
    if (pass < 0 || pass >= c.passes) return nullptr;
    return &c.entry[pass][slot];
}

bool FailImageQueue::putImage(int camera, int pass, int slot, const QImage& image)
{
    const QSize size = imageSize(camera);
    if (image.size() != size || image.format() != QImage::Format_RGB32) return false;
    QMutexLocker lock(&mutex);
    Entry* e = entry(camera, pass, slot);
    if (!e) return false;
    toEntry(image, e->image.data());
    return true;
}

bool FailImageQueue::copyImage(int camera, int pass, int slot, QImage& image)
{
    const QSize size = imageSize(camera);
    if (image.size() != size || image.format() != QImage::Format_RGB32) image = QImage(size, QImage::Format_RGB32);
    QMutexLocker lock(&mutex);
    Entry* e = entry(camera, pass, slot);
    if (!e || image.isNull()) return false;
    fromEntry(image, e->image.data());
    return true;
}

void FailImageQueue::noteNgRoi(int camera, int pass, int roi)
{
    QMutexLocker lock(&mutex);
    if (!entry(camera, pass, 0)) return;
    int& r = cameras_[camera].ngRoi[pass];
    if (r == 0) r = roi;
}

int FailImageQueue::ngRoi(int camera, int pass)
{
    QMutexLocker lock(&mutex);
    return entry(camera, pass, 0) ? cameras_[camera].ngRoi[pass] : 0;
}

void FailImageQueue::markPending(int camera, int pass, int slot, const ImageLimits& limits)
{
    QMutexLocker lock(&mutex);
    if (Entry* e = entry(camera, pass, slot)) {
        e->pending = true;
        e->limits = limits;
    }
}

bool FailImageQueue::pending(int camera, int pass, int slot)
{
    QMutexLocker lock(&mutex);
    Entry* e = entry(camera, pass, slot);
    return e && e->pending;
}

FailImageQueue::Snapshot FailImageQueue::snapshot(int camera, int pass)
{
    QMutexLocker lock(&mutex);
    Snapshot s;
    if (Entry* ng = entry(camera, pass, 0)) {
        s.ngPending = ng->pending;
        s.okPending = cameras_[camera].entry[pass][1].pending;
        s.ngRoi = cameras_[camera].ngRoi[pass];
    }
    return s;
}

bool FailImageQueue::take(int camera, int pass, int slot, QImage& image, ImageLimits& limits)
{
    const QSize size = imageSize(camera);
    if (image.size() != size || image.format() != QImage::Format_RGB32) image = QImage(size, QImage::Format_RGB32);
    QMutexLocker lock(&mutex);
    Entry* e = entry(camera, pass, slot);
    if (!e || !e->pending || image.isNull()) return false;
    fromEntry(image, e->image.data());
    // Cleared before the file is written: a new result may take the entry meanwhile. The image is
    // the writer's now; its pages go back until the next result is composed into the entry.
    e->pending = false;
    e->image.discard();
    limits = e->limits;
    return true;
}

void FailImageQueue::clearNgRoi(int camera, int pass)
{
    QMutexLocker lock(&mutex);
    if (entry(camera, pass, 0)) cameras_[camera].ngRoi[pass] = 0;
}
